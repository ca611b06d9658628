// The text overlay: one bitmap of the film's displayed size, blended by the video mixer over
// every frame with black as the transparent colour, and the text-as-path drawing on it.
#include "diagnostics/log.h"
#include "scenes/scene.h"

#include <algorithm>
#include <cmath>
#include <new>

bool SCENE::BuildOverlay()
{
    overlay_bitmap.reset(new (std::nothrow) gfx::Bitmap(film_width, film_height, gfx::PixelFormat32bppARGB));
    if (!overlay_bitmap) {
        failure_text = "Bitmap allocation failed";
        return false;
    }
    overlay_graphics.reset(new (std::nothrow) gfx::Graphics(overlay_bitmap.get()));
    if (!overlay_graphics) {
        failure_text = "Graphics allocation failed";
        overlay_bitmap.reset();
        return false;
    }
    gfx::DeviceContext* window_dc = gfx::GetDC(scene_window.window);
    if (window_dc == nullptr) {
        failure_text = "GetDC()";
        overlay_graphics.reset();
        overlay_bitmap.reset();
        return false;
    }
    overlay_dc = gfx::CreateCompatibleDC(window_dc);
    gfx::ReleaseDC(scene_window.window, window_dc);
    if (overlay_dc == nullptr) {
        failure_text = "CreateCompatibleDC()";
        overlay_graphics.reset();
        overlay_bitmap.reset();
        return false;
    }

    // Black all over once; from then on only what a drawing covered is cleared again.
    check_status("Graphic.Clear()", overlay_graphics->Clear(colours::black), false);
    // The converted copy the mixer reads stays selected for the scene's life and is updated
    // in place at each hand-over.
    gfx::WindowsBitmap* converted = nullptr;
    overlay_bitmap->GetHBITMAP(colours::black, &converted);
    overlay_stock = converted == nullptr ? nullptr : gfx::SelectObject(overlay_dc, converted);
    if (overlay_stock == nullptr) {
        failure_text = "SelectObject()";
        gfx::DeleteObject(converted);
        gfx::DeleteDC(overlay_dc);
        overlay_dc = nullptr;
        overlay_graphics.reset();
        overlay_bitmap.reset();
        return false;
    }
    overlay_converted = converted;

    overlay_params = media::VMR9AlphaBitmap{};
    overlay_params.dwFlags = media::VMR9AlphaBitmap_hDC | media::VMR9AlphaBitmap_SrcColorKey;
    overlay_params.hdc = overlay_dc;
    overlay_params.pDDS = nullptr;
    overlay_params.rSrc = media::RECT{0, 0, static_cast<std::int32_t>(overlay_bitmap->GetWidth()),
                                      static_cast<std::int32_t>(overlay_bitmap->GetHeight())};
    overlay_params.rDest = media::NormalizedRect{0.0f, 0.0f, 1.0f, 1.0f};
    overlay_params.fAlpha = 1.0f;
    overlay_params.clrSrcKey = media::colorref(0, 0, 0);
    overlay_params.dwFilterMode = 0;
    if (player_settings().subtitle_box == settings::SubtitleBox::translucent) {
        overlay_params.dwFlags |= media::VMR9AlphaBitmap_ShadeColorKey;
        overlay_params.clrShadeKey = media::colorref(colours::box_shade.GetR(), colours::box_shade.GetG(), colours::box_shade.GetB());
        overlay_params.fShade = colours::box_shade_kept;
    }
    return true;
}

bool SCENE::BuildTextTools()
{
    font_family.reset(new (std::nothrow) gfx::FontFamily(L"Times New Roman"));
    if (!font_family) {
        log_event("font_family allocation failed.");
        return false;
    }
    fext_outline.reset(new (std::nothrow) gfx::Pen(colours::dark_grey, 3.0f));
    if (!fext_outline) {
        log_event("fext_outline allocation failed.");
        font_family.reset();
        return false;
    }
    fext_filler.reset(new (std::nothrow) gfx::SolidBrush(colours::white));
    if (!fext_filler) {
        log_event("fext_filler allocation failed.");
        fext_outline.reset();
        font_family.reset();
        return false;
    }
    dark_filler.reset(new (std::nothrow) gfx::SolidBrush(colours::light_grey));
    if (!dark_filler) {
        log_event("dark_filler allocation failed.");
        fext_filler.reset();
        fext_outline.reset();
        font_family.reset();
        return false;
    }
    check_status("Graphics.SetSmoothingMode()", overlay_graphics->SetSmoothingMode(gfx::SmoothingModeAntiAlias), false);
    return true;
}

bool SCENE::PushOverlay(const gfx::Rect* changed)
{
    if (!overlay_built || !graph_built) {
        return false;
    }
    const gfx::Rect whole(0, 0, film_width, film_height);
    check_status("Bitmap.UpdateHBITMAP()", overlay_bitmap->UpdateHBITMAP(colours::black, overlay_converted, changed ? *changed : whole),
                 false);
    const std::uint32_t flags = overlay_params.dwFlags;
    if (changed != nullptr) {
        overlay_params.dwFlags |= media::VMR9AlphaBitmap_DirtyRect;
        overlay_params.rDirty = media::RECT{changed->X, changed->Y, changed->X + changed->Width, changed->Y + changed->Height};
    }
    last_result = renderer->SetAlphaBitmap(&overlay_params);
    overlay_params.dwFlags = flags;
    check_hresult("IVMRMixerBitmap9.SetAlphaBitmap()", last_result, false);
    return true;
}

void SCENE::LayOutText(const std::wstring& text, int style, float x, float y)
{
    // Outlines only near the overlay: a text far wider than the film costs no more than one
    // that fills it, and still measures whole.
    text_path.SetTextClip(OverlayArea());
    check_status("GraphicPath.AddString()",
                 text_path.AddString(text.c_str(), -1, font_family.get(), style, text_em, gfx::PointF{x, y}, &text_format),
                 false);
}

void SCENE::MeasureText()
{
    text_bounds.Width = 0;
    text_bounds.Height = 0;
    check_status("GraphicPath.AddString()", text_path.GetBounds(&text_bounds, nullptr, fext_outline.get()), false);
}

void SCENE::DrawText(const gfx::Brush* filler)
{
    check_status("Graphic.DrawPath()", overlay_graphics->DrawPath(fext_outline.get(), &text_path), false);
    check_status("Graphic.FillPath()", overlay_graphics->FillPath(filler, &text_path), false);
    check_status("GraphicPath.Reset()", text_path.Reset(), false);
}

float SCENE::ChosenEmSize() const { return base_em_size * static_cast<float>(player_settings().text_size) / 100.0f; }

void SCENE::LayOutFitting(const std::wstring& text, float room)
{
    text_em = ChosenEmSize();
    const bool larger = text_em > base_em_size;
    // Fitted as drawn, in bold. The width grows with the em size, the outline's pen does not:
    // a few rounds close in on the size that fits. At 100 % nothing changes.
    for (int round = 0; round < 4 && text_em > base_em_size; ++round) {
        LayOutText(text, gfx::FontStyleBold, 0.0f, 0.0f);
        MeasureText();
        check_status("GraphicPath.Reset()", text_path.Reset(), false);
        if (static_cast<float>(text_bounds.Width) <= room) {
            break;
        }
        const float smaller = text_em * room / static_cast<float>(text_bounds.Width);
        text_em = std::max(base_em_size, std::min(text_em - 0.25f, std::floor(smaller * 4.0f) / 4.0f));
    }
    // At a larger size the text is placed by its bold outline too, so what fits stays inside.
    LayOutText(text, larger ? gfx::FontStyleBold : gfx::FontStyleRegular, 0.0f, 0.0f);
    MeasureText();
}

gfx::Rect SCENE::DrawTextBox()
{
    if (player_settings().subtitle_box == settings::SubtitleBox::none) {
        return gfx::Rect{0, 0, 0, 0};
    }
    gfx::Rect drawn{0, 0, 0, 0};
    check_status("GraphicPath.GetBounds()", text_path.GetBounds(&drawn, nullptr, fext_outline.get()), false);
    const int pad = static_cast<int>(std::lround(text_em / 4.0f));
    const int left = std::max(drawn.X - pad, 0);
    const int top = std::max(drawn.Y - pad, 0);
    const int right = std::min(drawn.X + drawn.Width + pad, film_width);
    const int bottom = std::min(drawn.Y + drawn.Height + pad, film_height);
    if (drawn.Width <= 0 || left >= right || top >= bottom) {
        return gfx::Rect{0, 0, 0, 0};
    }
    const gfx::Rect box{left, top, right - left, bottom - top};
    gfx::SolidBrush brush(player_settings().subtitle_box == settings::SubtitleBox::opaque ? colours::box_black : colours::box_shade);
    check_status("Graphic.FillRectangle()", overlay_graphics->FillRectangle(&brush, box), false);
    return box;
}

gfx::RectF SCENE::OverlayArea() const
{
    // Widened by the overlay's own size on every side: nothing there can show either, but
    // glyphs that close keep their exact outlines, so texts that run just past an edge measure
    // and hit-test exactly as laid out whole.
    const float width = static_cast<float>(film_width);
    const float height = static_cast<float>(film_height);
    return gfx::RectF(-width, -height, 3.0f * width, 3.0f * height);
}

gfx::PointF SCENE::OverlayPoint(int x, int y) const
{
    // In floats, so that no pointer position can overflow the subtraction.
    return gfx::PointF(static_cast<float>(x) - static_cast<float>(film_rect.left),
                       static_cast<float>(y) - static_cast<float>(film_rect.top));
}

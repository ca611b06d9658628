/*
 * Turns text and polygons into outlines stored as cairo path data, and measures, moves and
 * hit-tests them. Text is split into lines, each going through a plain glyph lookup or through
 * shaping, and the resulting outlines are built on a scratch context shared within a thread before
 * being copied into the path. Glyphs outside the text clip get no outline but still count in the
 * bounds. Edits of the path data are followed by changed(), and a separate cached context answers
 * hit tests. A region holds a private copy of a path, and both keep a failure until GetLastStatus
 * reads it.
 */
#include "platform/files/paths.h"
#include "platform/gfx/cairo_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace gfx {
namespace {

// Unbounded, so that glyphs far from the origin are not culled while their outlines are made.
struct Scratch {
    // Declared ahead of the context because members are initialised in this order and the context
    // is created on the surface.
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* cr = cairo_create(surface);
    ~Scratch()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// The path's data with every point moved by the matrix (affine maps keep curves curves).
std::vector<cairo_path_data_t> transformed(const std::vector<cairo_path_data_t>& data, const Matrix& matrix)
{
    std::vector<cairo_path_data_t> out = data;
    // An element is a header followed by its points, and the header's length counts both: 2 for a
    // move or a line, 4 for a curve, 1 for a close. Adding the length lands on the next header,
    // and the points sit at offsets 1 to length - 1.
    for (std::size_t i = 0; i < out.size(); i += static_cast<std::size_t>(out[i].header.length)) {
        for (int p = 1; p < out[i].header.length; ++p) {
            // Matrix works in float, so the coordinates lose their double precision here.
            PointF point(static_cast<float>(out[i + p].point.x), static_cast<float>(out[i + p].point.y));
            matrix.TransformPoints(&point, 1);
            out[i + p].point.x = point.X;
            out[i + p].point.y = point.Y;
        }
    }
    return out;
}

// Replaces whatever path the context holds, even when the data is empty. Cairo copies the
// elements, so the vector need not outlive the call.
void append_data(cairo_t* cr, std::vector<cairo_path_data_t>& data)
{
    cairo_new_path(cr);
    if (!data.empty()) {
        cairo_path_t path{CAIRO_STATUS_SUCCESS, data.data(), static_cast<int>(data.size())};
        cairo_append_path(cr, &path);
    }
}

// Moves and closes alone draw nothing, so a path may hold data and still have no drawing, as with
// text made only of spaces.
bool has_drawing(const std::vector<cairo_path_data_t>& data)
{
    for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(data[i].header.length)) {
        if (data[i].header.type == CAIRO_PATH_LINE_TO || data[i].header.type == CAIRO_PATH_CURVE_TO) {
            return true;
        }
    }
    return false;
}

// Glyph indices and advances of one font, looked up once per character of a text: a long
// text repeats few characters, and only the glyphs that can show need outlines.
class GlyphTable {
public:
    // Index 0 is the glyph a font shows for characters it lacks; line_takes_shaping relies on that
    // to send a line to shaping.
    struct Glyph {
        unsigned long index = 0;
        double advance = 0.0;
    };

    explicit GlyphTable(cairo_scaled_font_t* font) : font_(font) {}

    // Fills in the glyph for one character, asking cairo only the first time. A character that
    // yields no glyphs is remembered as index 0 with no advance. A failure is not remembered and
    // leaves the caller's glyph untouched.
    cairo_status_t find(wchar_t c, Glyph* glyph)
    {
        auto known = glyphs_.find(c);
        if (known != glyphs_.end()) {
            *glyph = known->second;
            return CAIRO_STATUS_SUCCESS;
        }
        std::string utf8 = files::to_utf8(std::wstring_view(&c, 1));
        // A null array asks cairo to allocate one, which is freed below whether or not the lookup
        // succeeded.
        cairo_glyph_t* made = nullptr;
        int count = 0;
        cairo_status_t status = cairo_scaled_font_text_to_glyphs(font_, 0.0, 0.0, utf8.data(), static_cast<int>(utf8.size()),
                                                                 &made, &count, nullptr, nullptr, nullptr);
        if (status == CAIRO_STATUS_SUCCESS && count > 0) {
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(font_, made, 1, &extents);
            glyph->index = made[0].index;
            glyph->advance = extents.x_advance;
            glyphs_.emplace(c, *glyph);
        } else if (status == CAIRO_STATUS_SUCCESS) {
            *glyph = Glyph{};
            glyphs_.emplace(c, *glyph);
        }
        cairo_glyph_free(made);
        return status;
    }

private:
    // Borrowed, not referenced: the font must stay alive for as long as find is called.
    cairo_scaled_font_t* font_;
    std::unordered_map<wchar_t, Glyph> glyphs_;
};

// Lines with a character that needs shaping or that the font lacks are shaped; control
// characters stay as they always were.
bool line_takes_shaping(GlyphTable& table, std::wstring_view line, Status* status)
{
    for (wchar_t c : line) {
        if (static_cast<std::uint32_t>(c) < 0x20) {
            continue;
        }
        // Asked before the glyph lookup, so a character known to need shaping costs no work on the
        // font.
        if (needs_shaping(c)) {
            return true;
        }
        GlyphTable::Glyph glyph;
        cairo_status_t found = table.find(c, &glyph);
        // False then means only that the question was not answered; the caller has to look at the
        // status before using the result.
        if (found != CAIRO_STATUS_SUCCESS) {
            *status = status_from_cairo(found);
            return false;
        }
        if (glyph.index == 0) {
            return true;
        }
    }
    return false;
}

// More outlines than any surface of the engine can show side by side; glyphs that stack
// without advancing (combining marks) stop here.
constexpr std::size_t most_glyph_outlines = 16384;

// Appends the outlines of a text to the path. A length of -1 means the text ends at its null
// character. With in_box the format aligns the lines in the box; without it they start at the
// box's corner and the format is not consulted. Lines break only at line feeds, so one wider than
// the box runs past it.
Status add_text(GraphicsPath::Impl& impl, const wchar_t* text, int length, const FontFamily* family, int style,
                float em_size, const RectF& box, bool in_box, const StringFormat* format)
{
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (text == nullptr || family == nullptr || !(em_size > 0.0f) || length < -1 || style < 0) {
        return InvalidParameter;
    }
    if (!family->IsAvailable()) {
        return FontFamilyNotFound;
    }
    if ((style & ~FontStyleBoldItalic) != 0) {
        return NotImplemented;  // underline and strikeout are not drawn as outlines here
    }
    std::wstring_view all(text, length == -1 ? std::wcslen(text) : static_cast<std::size_t>(length));
    cairo_scaled_font_t* font = family->impl()->family->scaled_font(style, em_size);
    if (font == nullptr) {
        return FontStyleNotFound;
    }
    // From here the font has to be released at the end, so errors below set the status and leave
    // the loops rather than return.
    cairo_font_extents_t metrics;
    cairo_scaled_font_extents(font, &metrics);

    // Splits at line feeds and drops one carriage return before each. Empty lines are kept because
    // they take up height: "a\r\nb\n" gives "a", "b" and an empty third line.
    std::vector<std::wstring_view> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = all.find(L'\n', start);
        std::wstring_view line = all.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        if (!line.empty() && line.back() == L'\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::wstring_view::npos) {
            break;
        }
        start = end + 1;
    }

    // Two lines of height 20 in a box at y 100 and 60 high start at 110 when centred and at 120
    // when aligned to the far edge. Text taller than the box gets a negative offset and sticks out
    // above it.
    double top = box.Y;
    if (in_box && format != nullptr) {
        double total = metrics.height * static_cast<double>(lines.size());
        if (format->GetLineAlignment() == StringAlignmentCenter) {
            top += (box.Height - total) / 2.0;
        } else if (format->GetLineAlignment() == StringAlignmentFar) {
            top += box.Height - total;
        }
    }

    // Where glyphs can show, widened by an em for overhangs and outlining pens.
    const double margin = em_size;
    // The edges are computed even when no clip was set, so each use of them has to check this flag
    // first.
    const bool clipped = impl.has_text_clip;
    const double clip_left = impl.text_clip.X - margin;
    const double clip_top = impl.text_clip.Y - margin;
    const double clip_right = impl.text_clip.X + impl.text_clip.Width + margin;
    const double clip_bottom = impl.text_clip.Y + impl.text_clip.Height + margin;

    // Shared by all lines of this call, so a character repeated anywhere in the text is looked up
    // once.
    GlyphTable table(font);
    std::vector<cairo_glyph_t> shown;
    Status status = Ok;
    for (std::size_t i = 0; i < lines.size() && status == Ok; ++i) {
        const std::wstring_view line = lines[i];
        if (line.empty()) {
            continue;
        }
        // The layout box's top is the line's top: the baseline lies one ascent below it.
        const double line_top = top + metrics.height * static_cast<double>(i);
        const double baseline = line_top + metrics.ascent;
        // A line outside the clip is not skipped: its glyphs still have to be walked so that their
        // extent enters the bounds.
        const bool line_can_show = !clipped || (line_top + metrics.height > clip_top && line_top < clip_bottom);
        // Decided line by line, so one character that needs shaping sends its whole line that way
        // and leaves the others on the plain path.
        const bool shaping = line_takes_shaping(table, line, &status);
        if (status != Ok) {
            break;
        }
        std::optional<ShapedLine> shaped;
        double width = 0.0;
        if (shaping) {
            shaped.emplace(family->impl()->family->family_name(), style, em_size, line, font);
            width = shaped->width();
        }
        double left = box.X;
        // Near alignment needs no width, so the advances are added up only for the other two. With
        // a box 200 wide and a line of 120, the line moves right by 40 when centred and by 80 when
        // far.
        if (in_box && format != nullptr && format->GetAlignment() != StringAlignmentNear) {
            for (std::size_t k = 0; k < line.size() && !shaping; ++k) {
                GlyphTable::Glyph glyph;
                cairo_status_t found = table.find(line[k], &glyph);
                if (found != CAIRO_STATUS_SUCCESS) {
                    // This break leaves only the measuring loop. The status then keeps the glyph
                    // loop below from running and ends the loop over the lines.
                    status = status_from_cairo(found);
                    break;
                }
                width += glyph.advance;
            }
            left += format->GetAlignment() == StringAlignmentCenter ? (box.Width - width) / 2.0 : box.Width - width;
        }
        // The horizontal span of this line's glyphs that get no outline, merged into one range and
        // reported once the line is done.
        double left_out_from = 0.0;
        double left_out_to = 0.0;
        bool left_out = false;
        // Whether a glyph from x to next gets an outline; what does not still takes its place
        // in the bounds.
        const auto place = [&](double x, double next) {
            // Taking the smaller and larger of both ends covers an advance that runs leftwards.
            // With a clip from 0 to 800 and an em of 40 the limits are -40 and 840: a glyph from
            // 835 to 860 is outlined, one from 850 to 870 is not.
            const bool can_show = line_can_show && (!clipped || (std::max(x, next) > clip_left && std::min(x, next) < clip_right));
            // The counter belongs to the path, not to this call, so the limit covers all the texts
            // added since the last Reset. Spaces in a plain line count towards it as well.
            if (can_show && impl.glyph_outlines < most_glyph_outlines) {
                ++impl.glyph_outlines;
                return true;
            }
            left_out_from = left_out ? std::min(left_out_from, std::min(x, next)) : std::min(x, next);
            left_out_to = left_out ? std::max(left_out_to, std::max(x, next)) : std::max(x, next);
            left_out = true;
            return false;
        };
        // Turns the gathered glyphs into outlines with one font and empties the list. The path
        // must be copied out before it is cleared. After an earlier failure the glyphs are dropped
        // without being drawn.
        const auto outline = [&](cairo_scaled_font_t* glyph_font) {
            if (status == Ok && !shown.empty()) {
                cairo_t* cr = scratch_context();
                cairo_new_path(cr);
                cairo_set_scaled_font(cr, glyph_font);
                cairo_glyph_path(cr, shown.data(), static_cast<int>(shown.size()));
                impl.append_from(cr);
                status = status_from_cairo(cairo_status(cr));
                cairo_new_path(cr);
            }
            shown.clear();
        };
        shown.clear();
        if (shaping) {
            // Glyphs are gathered while the font stays the same, since cairo outlines one font at
            // a time: fonts A, A, B give one call for two glyphs and one for the last. The first
            // change arrives with a null font, which does no harm because the list is still empty.
            cairo_scaled_font_t* run_font = nullptr;
            for (const ShapedGlyph& glyph : shaped->glyphs()) {
                const double x = left + glyph.x;
                // Empty glyphs are passed over before place is asked, so they neither count
                // towards the limit nor widen the bounds.
                if (glyph.empty || !place(x, x + glyph.advance)) {
                    continue;
                }
                // A glyph no font has shows the family's own box, as in unshaped lines.
                cairo_scaled_font_t* glyph_font = glyph.missing ? font : glyph.font;
                if (glyph_font != run_font) {
                    outline(run_font);
                    run_font = glyph_font;
                }
                shown.push_back(cairo_glyph_t{glyph.index, x, baseline + glyph.y});
                impl.shaped_text = true;
            }
            outline(run_font);
        } else {
            // Walks the same advances that were added up for the alignment, so the line ends where
            // the measurement said. The position moves on past glyphs without outlines too.
            double x = left;
            for (std::size_t k = 0; k < line.size() && status == Ok; ++k) {
                GlyphTable::Glyph glyph;
                cairo_status_t found = table.find(line[k], &glyph);
                if (found != CAIRO_STATUS_SUCCESS) {
                    status = status_from_cairo(found);
                    break;
                }
                const double next = x + glyph.advance;
                if (place(x, next)) {
                    shown.push_back(cairo_glyph_t{glyph.index, x, baseline});
                }
                x = next;
            }
            outline(font);
        }
        // The range is given the full line height, a generous box instead of the exact ink, which
        // was never computed.
        if (left_out) {
            impl.note_left_out(left_out_from, line_top, left_out_to, line_top + metrics.height);
        }
    }
    cairo_scaled_font_destroy(font);
    return status;
}

} // namespace

// Answers for a single line with a table of its own. The status is dropped, so a failed glyph
// lookup ends as false.
bool takes_shaping(cairo_scaled_font_t* font, std::wstring_view line)
{
    GlyphTable table(font);
    Status status = Ok;
    return line_takes_shaping(table, line, &status);
}

// Widths below 1 are raised to 1. GetBounds applies the same minimum where it widens boxes by
// hand, so the two have to change together.
void set_pen(cairo_t* cr, const Pen& pen)
{
    cairo_set_line_width(cr, std::max(1.0, static_cast<double>(pen.GetWidth())));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, pen_miter_limit);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// One context per thread, owned by the thread and not to be destroyed by callers. Since it is
// shared, a caller clears the path before building its own and must finish with it before calling
// anything else that uses it. The matrix is reset so that coordinates come back as they were put
// in.
cairo_t* scratch_context()
{
    thread_local Scratch scratch;
    cairo_identity_matrix(scratch.cr);
    return scratch.cr;
}

Status status_from_cairo(cairo_status_t status)
{
    switch (status) {
    case CAIRO_STATUS_SUCCESS:
        return Ok;
    case CAIRO_STATUS_NO_MEMORY:
        return OutOfMemory;
    case CAIRO_STATUS_INVALID_STRING:
    case CAIRO_STATUS_INVALID_SIZE:
    case CAIRO_STATUS_INVALID_MATRIX:
    case CAIRO_STATUS_INVALID_FORMAT:
        return InvalidParameter;
    case CAIRO_STATUS_FILE_NOT_FOUND:
        return FileNotFound;
    // Cairo has many more error codes than there are statuses here, and the rest fall together.
    default:
        return GenericError;
    }
}

// --- Matrix -----------------------------------------------------------------------------------

void Matrix::Translate(float dx, float dy)
{
    // Only the offsets change, so the move applies after whatever the matrix already does.
    // Elements 0 to 3 hold the linear part, with 0 and 2 feeding x and 1 and 3 feeding y.
    m_[4] += dx;
    m_[5] += dy;
}

// The offsets are scaled too, so scaling also comes after the earlier steps. Translate(10, 0)
// followed by Scale(2, 2) takes x 5 to 30; in the reverse order it becomes 20.
void Matrix::Scale(float sx, float sy)
{
    m_[0] *= sx;
    m_[2] *= sx;
    m_[4] *= sx;
    m_[1] *= sy;
    m_[3] *= sy;
    m_[5] *= sy;
}

void Matrix::GetElements(float elements[6]) const { std::copy(std::begin(m_), std::end(m_), elements); }

// Compares exactly, so a matrix that is off by a rounding error counts as a real transformation.
bool Matrix::IsIdentity() const
{
    return m_[0] == 1.0f && m_[1] == 0.0f && m_[2] == 0.0f && m_[3] == 1.0f && m_[4] == 0.0f && m_[5] == 0.0f;
}

void Matrix::TransformPoints(PointF* points, int count) const
{
    for (int i = 0; points != nullptr && i < count; ++i) {
        // Both coordinates are read first, because the new X is stored before Y is computed from
        // the old one. Null points or a count of zero or less change nothing.
        float x = points[i].X;
        float y = points[i].Y;
        points[i].X = m_[0] * x + m_[2] * y + m_[4];
        points[i].Y = m_[1] * x + m_[3] * y + m_[5];
    }
}

// --- GraphicsPath -----------------------------------------------------------------------------

void GraphicsPath::Impl::apply(cairo_t* cr) const
{
    auto& mutable_data = const_cast<std::vector<cairo_path_data_t>&>(data);  // cairo only reads it
    // Drops the context's previous path, so the context ends up with this path alone and its fill
    // rule.
    append_data(cr, mutable_data);
    cairo_set_fill_rule(cr, fill_rule());
}

// Copies the context's current path to the end of the data, leaving earlier figures in place. The
// copy comes back in user coordinates, which match the path's own because scratch_context resets
// the matrix. If the copy failed, nothing is appended.
void GraphicsPath::Impl::append_from(cairo_t* cr)
{
    cairo_path_t* path = cairo_copy_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) {
        data.insert(data.end(), path->data, path->data + path->num_data);
    }
    cairo_path_destroy(path);
    changed();
}

// Destroying the context also frees its surface, since the context holds the only reference to it.
GraphicsPath::Impl::~Impl()
{
    if (hit_test != nullptr) {
        cairo_destroy(hit_test);
    }
}

// Builds the context on the first hit test and reloads the path only when it is stale, so repeated
// tests of an unchanged path cost one load. It writes cached state from a const method, so two
// threads must not test the same path at once.
cairo_t* GraphicsPath::Impl::hit_test_context() const
{
    if (hit_test == nullptr) {
        cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
        hit_test = cairo_create(surface);
        cairo_surface_destroy(surface);  // the context keeps it
        hit_test_stale = true;
    }
    if (hit_test_stale) {
        apply(hit_test);
        hit_test_stale = false;
    }
    return hit_test;
}

// An unknown fill mode still gives a usable path: it falls back to alternate and leaves
// InvalidParameter for GetLastStatus.
GraphicsPath::GraphicsPath(FillMode fill_mode) : impl_(std::make_unique<Impl>())
{
    if (fill_mode != FillModeAlternate && fill_mode != FillModeWinding) {
        last_status_ = InvalidParameter;
        fill_mode = FillModeAlternate;
    }
    impl_->fill_mode = fill_mode;
}

GraphicsPath::~GraphicsPath() = default;

// Stores failures only, so a later success does not wipe out an earlier error, and passes the
// status through so callers can return it directly.
Status GraphicsPath::remember(Status status) const
{
    if (status != Ok) {
        last_status_ = status;
    }
    return status;
}

// Copies the path state field by field, so a field added to Impl needs a line here. The hit test
// context is left out and the copy makes its own; a pending error is not carried over either. The
// caller owns the result.
GraphicsPath* GraphicsPath::Clone() const
{
    auto* copy = new GraphicsPath(impl_->fill_mode);
    copy->impl_->data = impl_->data;
    copy->impl_->has_text_clip = impl_->has_text_clip;
    copy->impl_->text_clip = impl_->text_clip;
    copy->impl_->glyph_outlines = impl_->glyph_outlines;
    copy->impl_->shaped_text = impl_->shaped_text;
    copy->impl_->has_left_out = impl_->has_left_out;
    copy->impl_->left_out_x1 = impl_->left_out_x1;
    copy->impl_->left_out_y1 = impl_->left_out_y1;
    copy->impl_->left_out_x2 = impl_->left_out_x2;
    copy->impl_->left_out_y2 = impl_->left_out_y2;
    copy->impl_->changed();
    return copy;
}

// Goes back to alternate filling even if the path was created as winding, and lets the outline
// limit start afresh. The text clip stays in force.
Status GraphicsPath::Reset()
{
    impl_->data.clear();
    impl_->fill_mode = FillModeAlternate;
    impl_->glyph_outlines = 0;
    impl_->shaped_text = false;
    impl_->has_left_out = false;
    impl_->changed();
    return Ok;
}

// Affects only text added afterwards; outlines already made stay. The area is compared with glyph
// positions in the path's own coordinates, before any matrix given to GetBounds.
void GraphicsPath::SetTextClip(const RectF& area)
{
    impl_->has_text_clip = true;
    impl_->text_clip = area;
}

int GraphicsPath::GetGlyphOutlineCount() const { return static_cast<int>(impl_->glyph_outlines); }

FillMode GraphicsPath::GetFillMode() const { return impl_->fill_mode; }

Status GraphicsPath::SetFillMode(FillMode fill_mode)
{
    if (fill_mode != FillModeAlternate && fill_mode != FillModeWinding) {
        return remember(InvalidParameter);
    }
    impl_->fill_mode = fill_mode;
    // The cached hit test context carries the fill rule as well as the path, so a new mode needs a
    // reload too.
    impl_->changed();
    return Ok;
}

int GraphicsPath::GetPointCount() const
{
    int count = 0;
    const auto& data = impl_->data;
    for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(data[i].header.length)) {
        // The header itself is not a point. A move, a line and a curve give 1 + 1 + 3 = 5, and a
        // close adds none.
        count += data[i].header.length - 1;
    }
    return count;
}

Status GraphicsPath::AddString(const wchar_t* text, int length, const FontFamily* family, int style, float em_size,
                               const PointF& origin, const StringFormat* format)
{
    // The origin becomes a box without size, used only as the starting corner: its y is the top of
    // the first line, not the baseline.
    return remember(add_text(*impl_, text, length, family, style, em_size, RectF(origin.X, origin.Y, 0.0f, 0.0f),
                             false, format));
}

Status GraphicsPath::AddString(const wchar_t* text, int length, const FontFamily* family, int style, float em_size,
                               const RectF& layout, const StringFormat* format)
{
    return remember(add_text(*impl_, text, length, family, style, em_size, layout, true, format));
}

// Adds one closed figure beside those already there; where figures overlap, the fill mode decides
// what is inside. Fewer than three points are refused and leave the path unchanged.
Status GraphicsPath::AddPolygon(const PointF* points, int count)
{
    if (points == nullptr || count < 3) {
        return remember(InvalidParameter);
    }
    cairo_t* cr = scratch_context();
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].X, points[0].Y);
    for (int i = 1; i < count; ++i) {
        cairo_line_to(cr, points[i].X, points[i].Y);
    }
    cairo_close_path(cr);
    impl_->append_from(cr);
    Status status = status_from_cairo(cairo_status(cr));
    cairo_new_path(cr);
    return remember(status);
}

Status GraphicsPath::AddPolygon(const Point* points, int count)
{
    // Checked here as well as in the float version, because the count is cast to an unsigned size
    // for the reservation before that version is reached.
    if (points == nullptr || count < 3) {
        return remember(InvalidParameter);
    }
    std::vector<PointF> converted;
    converted.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        converted.emplace_back(static_cast<float>(points[i].X), static_cast<float>(points[i].Y));
    }
    return AddPolygon(converted.data(), count);
}

// Joins up to three extents: the outlines, the boxes of glyphs left without outlines, and the
// stroke when a pen is given. A path with nothing to show gives an empty rectangle and Ok.
Status GraphicsPath::GetBounds(RectF* bounds, const Matrix* matrix, const Pen* pen) const
{
    if (bounds == nullptr) {
        return remember(InvalidParameter);
    }
    *bounds = RectF();
    const bool drawn = has_drawing(impl_->data);
    if (!drawn && !impl_->has_left_out) {
        return Ok;
    }
    // The matrix is applied to the points and not to the context, so the pen keeps its width
    // however much the path is scaled.
    std::vector<cairo_path_data_t> data =
        matrix != nullptr ? transformed(impl_->data, *matrix) : impl_->data;
    cairo_t* cr = scratch_context();
    append_data(cr, data);
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    if (drawn) {
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    }
    if (impl_->has_left_out) {
        // The boxes of glyphs that got no outlines, as the pen would widen them.
        PointF corners[4] = {{static_cast<float>(impl_->left_out_x1), static_cast<float>(impl_->left_out_y1)},
                             {static_cast<float>(impl_->left_out_x2), static_cast<float>(impl_->left_out_y1)},
                             {static_cast<float>(impl_->left_out_x1), static_cast<float>(impl_->left_out_y2)},
                             {static_cast<float>(impl_->left_out_x2), static_cast<float>(impl_->left_out_y2)}};
        // All four corners are moved and compared because the matrix can change which one is
        // outermost; a negative scale, for one, swaps left and right.
        if (matrix != nullptr) {
            matrix->TransformPoints(corners, 4);
        }
        // A pen reaches half its width to each side: 3 for a width of 6, and 0.5 for a width of
        // 0.2, which is first raised to 1.
        const double widen = pen != nullptr ? std::max(1.0, static_cast<double>(pen->GetWidth())) / 2.0 : 0.0;
        // Without outlines the extents are still zero, so the first corner replaces them instead
        // of being merged, which would stretch the box to the origin.
        bool first = !drawn;
        for (const PointF& corner : corners) {
            x1 = first ? corner.X - widen : std::min(x1, corner.X - widen);
            y1 = first ? corner.Y - widen : std::min(y1, corner.Y - widen);
            x2 = first ? corner.X + widen : std::max(x2, corner.X + widen);
            y2 = first ? corner.Y + widen : std::max(y2, corner.Y + widen);
            first = false;
        }
    }
    if (pen != nullptr && drawn) {
        set_pen(cr, *pen);
        double sx1 = 0.0;
        double sy1 = 0.0;
        double sx2 = 0.0;
        double sy2 = 0.0;
        // Cairo measures the real stroke because mitred corners can reach further than half the
        // pen's width.
        cairo_stroke_extents(cr, &sx1, &sy1, &sx2, &sy2);
        // An empty stroke comes back as zeros, and merging those would pull the bounds to the
        // origin.
        if (sx2 > sx1 && sy2 > sy1) {
            x1 = std::min(x1, sx1);
            y1 = std::min(y1, sy1);
            x2 = std::max(x2, sx2);
            y2 = std::max(y2, sy2);
        }
    }
    cairo_new_path(cr);
    *bounds = RectF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2 - x1),
                    static_cast<float>(y2 - y1));
    return Ok;
}

Status GraphicsPath::GetBounds(Rect* bounds, const Matrix* matrix, const Pen* pen) const
{
    if (bounds == nullptr) {
        return remember(InvalidParameter);
    }
    RectF exact;
    Status status = GetBounds(&exact, matrix, pen);
    if (status != Ok) {
        return status;
    }
    if (exact.Width == 0.0f && exact.Height == 0.0f && exact.X == 0.0f && exact.Y == 0.0f) {
        *bounds = Rect();
        return Ok;
    }
    // Rounds outwards so that the whole-number rectangle covers the exact one: x 2.3 with width
    // 4.5 runs to 6.8 and becomes left 2, right 7, width 5.
    int left = static_cast<int>(std::floor(exact.X));
    int top = static_cast<int>(std::floor(exact.Y));
    int right = static_cast<int>(std::ceil(exact.X + exact.Width));
    int bottom = static_cast<int>(std::ceil(exact.Y + exact.Height));
    *bounds = Rect(left, top, right - left, bottom - top);
    return Ok;
}

// Tests the filled area of the outlines under the current fill mode; the Graphics argument plays
// no part. Glyphs that were left out count in the bounds but cannot be hit here. An empty path
// answers without creating the cached context.
bool GraphicsPath::IsVisible(float x, float y, const Graphics*) const
{
    if (impl_->data.empty()) {
        return false;
    }
    return cairo_in_fill(impl_->hit_test_context(), x, y) != 0;
}

bool GraphicsPath::IsVisible(const PointF& point, const Graphics* graphics) const
{
    return IsVisible(point.X, point.Y, graphics);
}

bool GraphicsPath::IsVisible(int x, int y, const Graphics* graphics) const
{
    return IsVisible(static_cast<float>(x), static_cast<float>(y), graphics);
}

bool GraphicsPath::IsVisible(const Point& point, const Graphics* graphics) const
{
    return IsVisible(point.X, point.Y, graphics);
}

// Reading clears the stored failure, so a second call returns Ok unless something failed in
// between.
Status GraphicsPath::GetLastStatus()
{
    Status status = last_status_;
    last_status_ = Ok;
    return status;
}

// --- Region -----------------------------------------------------------------------------------

Region::Region() = default;

// Clones the path, so later changes to it do not reach the region. A null path still gets an empty
// area, because the visibility tests use the area without checking it.
Region::Region(const GraphicsPath* path)
{
    if (path == nullptr) {
        area_ = std::make_unique<GraphicsPath>();
        last_status_ = InvalidParameter;
        return;
    }
    area_.reset(path->Clone());
}

Region::Region(const Rect& rect) : area_(std::make_unique<GraphicsPath>())
{
    // A width or height of zero or less is not an error: the status is left alone and no point is
    // inside.
    if (rect.Width <= 0 || rect.Height <= 0) {
        return;  // an empty region
    }
    const Point corners[] = {{rect.X, rect.Y},
                             {rect.X + rect.Width, rect.Y},
                             {rect.X + rect.Width, rect.Y + rect.Height},
                             {rect.X, rect.Y + rect.Height}};
    last_status_ = area_->AddPolygon(corners, 4);
}

Region::~Region() = default;

// The caller owns the copy, which has its own area and does not inherit a pending error.
Region* Region::Clone() const
{
    auto* copy = new Region();
    copy->area_.reset(area_->Clone());
    return copy;
}

bool Region::IsVisible(float x, float y, const Graphics* graphics) const { return area_->IsVisible(x, y, graphics); }

bool Region::IsVisible(const PointF& point, const Graphics* graphics) const
{
    return area_->IsVisible(point.X, point.Y, graphics);
}

// Whole numbers become floats here, so all the overloads end in the same float test on the area.
bool Region::IsVisible(int x, int y, const Graphics* graphics) const
{
    return area_->IsVisible(static_cast<float>(x), static_cast<float>(y), graphics);
}

bool Region::IsVisible(const Point& point, const Graphics* graphics) const
{
    return IsVisible(point.X, point.Y, graphics);
}

// Reports what the constructors stored, separately from the status the inner path keeps for
// itself, and clears it on reading.
Status Region::GetLastStatus()
{
    Status status = last_status_;
    last_status_ = Ok;
    return status;
}

} // namespace gfx

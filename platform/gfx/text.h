// Fonts for text laid out as glyph outlines: a family found through the system's font
// configuration, a font of one size and style, and the string format.
#pragma once

#include "platform/gfx/types.h"
#include "platform/results.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {

class Graphics;

class FontCollection;  // only the system's collection exists: pass null

// A family name as the system knows it, or one of its metric-compatible aliases ("Times New
// Roman" is served by Liberation Serif on Debian). A name that matches neither leaves the
// object in place with FontFamilyNotFound as its status, and laying text out with it fails
// with that status.
class FontFamily {
public:
    explicit FontFamily(const wchar_t* name, const FontCollection* collection = nullptr);
    ~FontFamily();
    FontFamily(const FontFamily&) = delete;
    FontFamily& operator=(const FontFamily&) = delete;

    FontFamily* Clone() const;
    bool IsAvailable() const;
    // The family of the font file that serves this name (empty when not found).
    std::wstring GetFamilyName() const;
    // Design metrics of the family's face for a style, in font units; 0 when not found.
    std::uint16_t GetEmHeight(int style) const;
    std::uint16_t GetCellAscent(int style) const;
    std::uint16_t GetCellDescent(int style) const;
    std::uint16_t GetLineSpacing(int style) const;
    // Where in `text` the characters are that no installed font can show (they are drawn as
    // a font's box for a missing glyph); empty when every one shows or the family is missing.
    std::vector<std::size_t> MissingCharacters(std::wstring_view text, int style = FontStyleRegular) const;
    Status GetLastStatus();

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    FontFamily() = default;
    std::unique_ptr<Impl> impl_;
    Status last_status_ = Ok;
};

class Font {
public:
    Font(const FontFamily* family, float em_size, int style = FontStyleRegular, Unit unit = UnitPoint);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Line spacing in the pixels of `graphics` (96 dots per inch): for the 24-pixel regular
    // "Times New Roman" 27.5977. 0 and a failed status when the family is not found.
    float GetHeight(const Graphics* graphics);
    float GetHeight(float dpi);
    float GetSize() const { return em_size_; }
    int GetStyle() const { return style_; }
    Unit GetUnit() const { return unit_; }
    bool IsAvailable() const;
    Status GetLastStatus();

private:
    std::unique_ptr<FontFamily> family_;
    float em_size_;
    int style_;
    Unit unit_;
    Status last_status_ = Ok;
};

enum StringFormatFlags : std::int32_t {
    StringFormatFlagsNoWrap = 0x00001000,
};

// Text placement inside a layout rectangle; text laid out from a point ignores the alignments.
// Text is never wrapped: lines break only at '\n'.
class StringFormat {
public:
    explicit StringFormat(int format_flags = 0, LANGID language = LANG_NEUTRAL)
        : flags_(format_flags), language_(language)
    {
    }

    int GetFormatFlags() const { return flags_; }
    Status SetFormatFlags(int flags)
    {
        flags_ = flags;
        return Ok;
    }
    LANGID GetLanguage() const { return language_; }
    StringAlignment GetAlignment() const { return alignment_; }
    Status SetAlignment(StringAlignment alignment);
    StringAlignment GetLineAlignment() const { return line_alignment_; }
    Status SetLineAlignment(StringAlignment alignment);
    Status GetLastStatus() { return Ok; }

private:
    int flags_;
    LANGID language_;
    StringAlignment alignment_ = StringAlignmentNear;
    StringAlignment line_alignment_ = StringAlignmentNear;
};

} // namespace gfx

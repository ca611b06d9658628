// An XML document held in memory and walked with a cursor: a parent element, a main position
// among the parent's children and a child position among the main element's children. Every
// search runs onward from the main position, so the order of elements in a document matters.
#pragma once

#include <memory>
#include <string>

class CMarkup {
public:
    CMarkup();
    ~CMarkup();
    // An independent deep copy, cursor included.
    CMarkup(const CMarkup& other);
    CMarkup& operator=(const CMarkup& other);
    CMarkup(CMarkup&&) noexcept;
    CMarkup& operator=(CMarkup&&) noexcept;

    // Reads and parses a file (a Windows-style name is resolved as the file layer does). True
    // when it holds exactly one well-formed root element; the cursor is then at the top. On
    // false the document is empty.
    bool LoadFile(const std::wstring& file_name);
    // The same from bytes in memory, with the same encoding rules.
    bool SetDoc(const std::string& bytes);

    // Among the parent's children after the main position, the first element with this tag
    // (an empty name matches any element). Found: it becomes the main position and the child
    // position is cleared. Not found: false, cursor unchanged.
    bool FindElem(const std::wstring& name = L"");
    // The main element becomes the parent; its child position becomes the main position.
    bool EnterElem();
    // The parent becomes the main position; the former main position becomes the child position.
    bool LeaveElem();
    void RewindDocument();
    void RewindLevel();

    // Text and CDATA of the main element when it has no child elements; whitespace kept.
    std::wstring ElemText() const;
    // Decoded value of an attribute of the main element; empty when missing.
    std::wstring ElemAttrib(const std::wstring& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

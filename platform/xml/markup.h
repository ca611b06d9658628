// An XML document held in memory and walked with a cursor: a parent element, a main position
// among the parent's children and a child position among the main element's children. Every
// search runs onward from the main position, so the order of elements in a document matters.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CMarkup {
public:
    // An empty document, cursor at the top.
    CMarkup();
    ~CMarkup();
    // An independent copy, cursor included. The parsed text is never changed, so copies share
    // it and a copy costs only its cursor.
    CMarkup(const CMarkup& other);
    CMarkup& operator=(const CMarkup& other);
    // A moved-from document is empty.
    CMarkup(CMarkup&&) noexcept;
    CMarkup& operator=(CMarkup&&) noexcept;

    // What a load keeps besides the tree. Play needs the tree alone; the checker also wants
    // where each element stands and what is wrong with the text, found in one pass at load.
    enum class Detail { tree, places };

    // A mistake in the text, found by a load with Detail::places.
    struct Problem {
        int line = 0; // 1-based, in the decoded text; 0: the file as a whole
        int column = 0; // in characters (not bytes), a tab counting one
        bool fatal = true; // the load failed on it; otherwise the text reads otherwise than written
        std::string reason; // in plain words
    };

    // Reads and parses a file (a Windows-style name is resolved as the file layer does). True
    // when it holds exactly one well-formed root element, with nothing around it but the
    // declaration, a DOCTYPE, comments, processing instructions and white space; the cursor is
    // then at the top. On false the document is empty. Entities other than XML's own are not
    // expanded: "&name;" stays in the text as written.
    bool LoadFile(const std::wstring& file_name, Detail detail = Detail::tree);
    // The same from bytes in memory, with the same encoding rules.
    bool SetDoc(std::string bytes, Detail detail = Detail::tree);
    // With Detail::places, what the last load found wrong with the text: why it failed (a
    // file that could not be read at all has none), then what reads otherwise than written.
    const std::vector<Problem>& Problems() const;

    // Among the parent's children after the main position, the first element with this tag
    // (an empty name matches any element). Found: it becomes the main position and the child
    // position is cleared. Not found: false, cursor unchanged.
    bool FindElem(const std::wstring& name = L"");
    // The main element becomes the parent; its child position becomes the main position.
    // False without change when there is no main element.
    bool EnterElem();
    // The parent becomes the main position; the former main position becomes the child
    // position, so leaving and entering again returns to the same element. False at the top.
    bool LeaveElem();
    // Back to the top with no main position: the next FindElem finds the root.
    void RewindDocument();
    // No main position under the same parent: the next FindElem starts at the first child.
    void RewindLevel();

    // Text and CDATA of the main element when it has no child elements, comments left out,
    // entities decoded, white space and line ends exactly as written. Empty when the main
    // element has child elements or there is no main position.
    std::wstring ElemText() const;
    // Decoded value of an attribute of the main element, white space as written; empty when the
    // attribute or the main element is missing.
    std::wstring ElemAttrib(const std::wstring& name) const;

    // Where the main element's start tag begins in the document as read: 1-based line and
    // column (in characters). False when there is no main position, or when the document was
    // not loaded with Detail::places.
    bool ElemPosition(int& line, int& column) const;

    // For the author tools, which name what the engine's readers skip. The main element's tag
    // name (empty when there is no main position), its attributes' names in document order, and
    // where an attribute's name begins (false when the attribute is missing).
    std::wstring ElemName() const;
    std::vector<std::wstring> ElemAttribNames() const;
    bool AttribPosition(const std::wstring& name, int& line, int& column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

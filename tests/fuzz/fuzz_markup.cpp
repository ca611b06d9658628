// Arbitrary bytes as a document: loading must never crash, and whatever loads must walk with
// the cursor rules holding all the way. A broken rule aborts, which libFuzzer reports as a crash.
#include "platform/xml/markup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Every operation is applied to each document in `docs` and must give the same answer in all,
// so a copy taken halfway must go on exactly as the original.
class Lockstep {
    std::vector<CMarkup*> docs_;
    std::vector<std::unique_ptr<CMarkup>> copies_;

    template <typename Op>
    auto Same(Op op)
    {
        auto first = op(*docs_.front());
        for (std::size_t i = 1; i < docs_.size(); ++i) {
            require(op(*docs_[i]) == first);
        }
        return first;
    }

public:
    explicit Lockstep(CMarkup& first) { docs_.push_back(&first); }

    void TakeCopy()
    {
        copies_.push_back(std::make_unique<CMarkup>(*docs_.front()));
        docs_.push_back(copies_.back().get());
    }

    bool FindElem(const std::wstring& name)
    {
        return Same([&](CMarkup& doc) { return doc.FindElem(name); });
    }
    bool EnterElem()
    {
        return Same([](CMarkup& doc) { return doc.EnterElem(); });
    }
    bool LeaveElem()
    {
        return Same([](CMarkup& doc) { return doc.LeaveElem(); });
    }
    std::wstring ElemText()
    {
        return Same([](CMarkup& doc) { return doc.ElemText(); });
    }
    std::wstring ElemAttrib(const std::wstring& name)
    {
        return Same([&](CMarkup& doc) { return doc.ElemAttrib(name); });
    }
};

// Depth-first over every element with the cursor alone; a copy joins after `copy_at` elements.
// Returns the number of elements.
std::size_t Walk(CMarkup& doc, std::size_t copy_at)
{
    doc.RewindDocument();
    Lockstep cursor(doc);
    std::size_t elements = 0;
    std::size_t depth = 0;
    for (;;) {
        if (cursor.FindElem(L"")) {
            ++elements;
            const std::wstring text = cursor.ElemText();
            const std::wstring id = cursor.ElemAttrib(L"id");
            cursor.ElemAttrib(L"");
            // Out and in again comes back to the same element.
            if (depth > 0) {
                require(cursor.LeaveElem());
                require(cursor.EnterElem());
                require(cursor.ElemText() == text);
                require(cursor.ElemAttrib(L"id") == id);
            }
            if (elements == copy_at) {
                cursor.TakeCopy();
            }
            require(cursor.EnterElem());
            ++depth;
            // Only elements without child elements have text.
            if (!text.empty()) {
                require(!cursor.FindElem(L""));
            }
        } else if (depth > 0) {
            require(cursor.LeaveElem());
            --depth;
        } else {
            break;
        }
    }
    require(!cursor.LeaveElem());
    return elements;
}

// Named searches run onward only: every "a" found on a level is a new one, and a second pass
// after rewinding the level finds the same number.
void FindByName(CMarkup& doc)
{
    doc.RewindDocument();
    for (int level = 0; level < 64 && doc.FindElem(L""); ++level) {
        require(doc.EnterElem());
        int first_pass = 0;
        while (doc.FindElem(L"a")) {
            ++first_pass;
        }
        doc.RewindLevel();
        int second_pass = 0;
        while (doc.FindElem(L"a")) {
            ++second_pass;
        }
        require(first_pass == second_pass);
        doc.RewindLevel();
    }
}

// Loaded as the checker loads it: the same verdict, a failure explained exactly once, and
// every element's place after the one before it in document order.
void CheckPlaces(const std::string& bytes, bool loaded)
{
    CMarkup doc;
    require(doc.SetDoc(bytes, CMarkup::Detail::places) == loaded);
    int fatal = 0;
    for (const CMarkup::Problem& problem : doc.Problems()) {
        require(problem.line >= 0 && (problem.line == 0) == (problem.column == 0) && !problem.reason.empty());
        fatal += problem.fatal ? 1 : 0;
    }
    require(fatal == (loaded ? 0 : 1));
    if (!loaded) {
        return;
    }
    int line = 0;
    int column = 0;
    int depth = 0;
    for (;;) {
        if (doc.FindElem(L"")) {
            int l = 0;
            int c = 0;
            require(doc.ElemPosition(l, c));
            require(l > line || (l == line && c > column));
            line = l;
            column = c;
            if (depth < 64) {
                doc.EnterElem();
                ++depth;
            }
        } else if (depth > 0) {
            doc.LeaveElem();
            --depth;
        } else {
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CMarkup doc;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckPlaces(bytes, doc.SetDoc(bytes));
    if (!doc.SetDoc(bytes)) {
        require(!doc.FindElem(L""));
        require(!doc.EnterElem());
        require(!doc.LeaveElem());
        require(doc.ElemText().empty());
        return 0;
    }
    // Exactly one root.
    require(doc.FindElem(L""));
    require(!doc.FindElem(L""));

    const std::size_t elements = Walk(doc, size % 7 + 1);
    require(elements >= 1);

    CMarkup assigned;
    assigned = doc;
    require(Walk(assigned, 0) == elements);
    FindByName(doc);
    return 0;
}

#include "platform/xml/markup.h"

#include "platform/files/paths.h"
#include "platform/xml/text_encoding.h"
#include "platform/xml/well_formed.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Larger files are refused unread: the engine's documents are a few kilobytes, and a parsed
// document takes several times its size in memory.
constexpr off_t largest_document = off_t{256} << 20;

// Nothing that changes the text as written: line ends are not normalised and white space in
// attribute values is not converted, while white-space-only text is kept. The document is
// parsed as a fragment so that text outside the root element shows up in the tree and can be
// refused; pugixml would otherwise drop it silently.
constexpr unsigned parse_options =
    pugi::parse_escapes | pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_fragment;

bool read_whole_file(const std::string& path, std::string& bytes)
{
    // Non-blocking, so that a name that turns out to be a pipe cannot stall the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= largest_document;
    if (ok) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // One byte more, for the terminator the parser gets.
        bytes.reserve(size + 1);
        bytes.resize(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, bytes.data() + got, size - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return ok;
}

bool is_white_space(const char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') {
            return false;
        }
    }
    return true;
}

// Exactly one element at the top, and no text beside it but white space.
bool has_single_root(const pugi::xml_document& document)
{
    int elements = 0;
    for (pugi::xml_node node : document.children()) {
        switch (node.type()) {
        case pugi::node_element:
            ++elements;
            break;
        case pugi::node_pcdata:
            if (!is_white_space(node.value())) {
                return false;
            }
            break;
        case pugi::node_cdata:
            return false;
        default:
            break;
        }
    }
    return elements == 1;
}

} // namespace

namespace {

// A parsed document never changes, so copies share it and differ only in their cursors.
struct ParsedDocument {
    std::string text; // the parsed document's strings point into this buffer
    pugi::xml_document document;
    // Loaded with places only: where each element's '<' stands in `text`, in document order,
    // and its line and column.
    std::vector<std::size_t> element_offsets;
    std::vector<xml::TextPlace> element_places;
};

std::shared_ptr<const ParsedDocument> empty_document()
{
    static const auto empty = std::make_shared<const ParsedDocument>();
    return empty;
}

using ProblemList = std::vector<CMarkup::Problem>;

std::shared_ptr<const ProblemList> no_problems()
{
    static const auto none = std::make_shared<const ProblemList>();
    return none;
}

// Every element's '<', in document order, which is the order of the text.
std::vector<std::size_t> element_offsets(const pugi::xml_document& document, const char* base)
{
    std::vector<std::size_t> offsets;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            offsets.push_back(static_cast<std::size_t>(node.name() - base) - 1);
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
        }
        if (node) {
            node = node.next_sibling();
        }
    }
    return offsets;
}

} // namespace

struct CMarkup::Impl {
    std::shared_ptr<const ParsedDocument> parsed = empty_document();
    std::shared_ptr<const ProblemList> problems = no_problems();
    // The cursor. At the top the parent is the document node itself.
    pugi::xml_node parent;
    pugi::xml_node main;
    pugi::xml_node child;

    Impl() : parent(parsed->document) {}

    pugi::xml_node Top() const { return parsed->document; }

    void Clear()
    {
        parsed = empty_document();
        problems = no_problems();
        RewindDocument();
    }

    void RewindDocument()
    {
        parent = Top();
        main = pugi::xml_node();
        child = pugi::xml_node();
    }

    bool Parse(std::string bytes, CMarkup::Detail detail)
    {
        Clear();
        if (detail == CMarkup::Detail::places) {
            return ParseWithPlaces(std::move(bytes));
        }
        std::string decoded = xml::decode_document(std::move(bytes));
        // U+0000 is not an XML character, and the parser would take it for the end of the text.
        if (decoded.find('\0') != std::string::npos) {
            return false;
        }
        auto fresh = std::make_shared<ParsedDocument>();
        if (!ParseText(std::move(decoded), *fresh).second) {
            return false;
        }
        parsed = std::move(fresh);
        RewindDocument();
        return true;
    }

    // The parser's verdict and whether the document is one element at the top.
    static std::pair<pugi::xml_parse_result, bool> ParseText(std::string decoded, ParsedDocument& fresh)
    {
        // Parsing a fragment in place overwrites the last byte of the buffer.
        decoded.push_back('\0');
        fresh.text = std::move(decoded);
        const pugi::xml_parse_result result =
            fresh.document.load_buffer_inplace(fresh.text.data(), fresh.text.size(), parse_options, pugi::encoding_utf8);
        return {result, result && has_single_root(fresh.document)};
    }

    // The same reading, and what the checker wants besides: element places, and what is wrong
    // with the text at its place. The text is kept as decoded, since parsing changes it.
    bool ParseWithPlaces(std::string bytes)
    {
        xml::DecodeReport report;
        const std::string first_bytes = bytes.substr(0, 4);
        const std::string text = xml::decode_document(std::move(bytes), &report);
        std::vector<xml::TextProblem> found;
        auto fresh = std::make_shared<ParsedDocument>();
        bool ok = false;
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
            found.push_back(xml::explain_nul(first_bytes, nul));
        } else {
            const auto [result, single_root] = ParseText(text, *fresh);
            if (!result) {
                found.push_back(xml::explain_parse_failure(text, result));
            } else if (!single_root) {
                found.push_back(xml::explain_top_level(fresh->document, fresh->text.data(), text));
            }
            ok = single_root;
        }
        xml::describe_undecodable(report, found);
        if (ok) {
            xml::find_reference_problems(text, found);
            fresh->element_offsets = element_offsets(fresh->document, fresh->text.data());
            fresh->element_places = xml::places_in_order(text, fresh->element_offsets);
        }
        auto listed = std::make_shared<ProblemList>();
        const xml::LineIndex lines(text);
        for (xml::TextProblem& problem : found) {
            const xml::TextPlace place = lines.At(problem.offset);
            listed->push_back(CMarkup::Problem{place.line, place.column, problem.fatal, std::move(problem.reason)});
        }
        problems = std::move(listed);
        if (ok) {
            parsed = std::move(fresh);
            RewindDocument();
        }
        return ok;
    }
};

CMarkup::CMarkup() : impl_(std::make_unique<Impl>()) {}

CMarkup::~CMarkup() = default;

CMarkup::CMarkup(const CMarkup& other) : impl_(std::make_unique<Impl>())
{
    if (other.impl_) {
        *impl_ = *other.impl_;
    }
}

CMarkup& CMarkup::operator=(const CMarkup& other)
{
    if (this != &other) {
        CMarkup copy(other);
        impl_.swap(copy.impl_);
    }
    return *this;
}

CMarkup::CMarkup(CMarkup&&) noexcept = default;
CMarkup& CMarkup::operator=(CMarkup&&) noexcept = default;

bool CMarkup::LoadFile(const std::wstring& file_name, Detail detail)
{
    std::string bytes;
    if (!read_whole_file(files::resolve_path(file_name), bytes)) {
        impl_ = std::make_unique<Impl>();
        return false;
    }
    return SetDoc(std::move(bytes), detail);
}

bool CMarkup::SetDoc(std::string bytes, Detail detail)
{
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
    }
    return impl_->Parse(std::move(bytes), detail);
}

const std::vector<CMarkup::Problem>& CMarkup::Problems() const
{
    return impl_ ? *impl_->problems : *no_problems();
}

bool CMarkup::FindElem(const std::wstring& name)
{
    if (!impl_) {
        return false;
    }
    Impl& cursor = *impl_;
    const std::string wanted = files::to_utf8(name);
    pugi::xml_node node = cursor.main ? cursor.main.next_sibling() : cursor.parent.first_child();
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && (wanted.empty() || wanted == node.name())) {
            cursor.main = node;
            cursor.child = pugi::xml_node();
            return true;
        }
    }
    return false;
}

bool CMarkup::EnterElem()
{
    if (!impl_ || !impl_->main) {
        return false;
    }
    Impl& cursor = *impl_;
    cursor.parent = cursor.main;
    cursor.main = cursor.child;
    cursor.child = pugi::xml_node();
    return true;
}

bool CMarkup::LeaveElem()
{
    if (!impl_ || impl_->parent == impl_->Top()) {
        return false;
    }
    Impl& cursor = *impl_;
    cursor.child = cursor.main;
    cursor.main = cursor.parent;
    cursor.parent = cursor.parent.parent();
    return true;
}

void CMarkup::RewindDocument()
{
    if (impl_) {
        impl_->RewindDocument();
    }
}

void CMarkup::RewindLevel()
{
    if (impl_) {
        impl_->main = pugi::xml_node();
        impl_->child = pugi::xml_node();
    }
}

std::wstring CMarkup::ElemText() const
{
    if (!impl_ || !impl_->main) {
        return {};
    }
    std::string text;
    for (pugi::xml_node node : impl_->main.children()) {
        switch (node.type()) {
        case pugi::node_element:
            return {};
        case pugi::node_pcdata:
        case pugi::node_cdata:
            text += node.value();
            break;
        default:
            break;
        }
    }
    return xml::widen_utf8(text);
}

std::wstring CMarkup::ElemAttrib(const std::wstring& name) const
{
    if (!impl_ || !impl_->main) {
        return {};
    }
    const std::string wanted = files::to_utf8(name);
    for (pugi::xml_attribute attribute : impl_->main.attributes()) {
        if (wanted == attribute.name()) {
            return xml::widen_utf8(attribute.value());
        }
    }
    return {};
}

bool CMarkup::ElemPosition(int& line, int& column) const
{
    if (!impl_ || !impl_->main) {
        return false;
    }
    // Places were found at load, or are not wanted: in play this costs nothing.
    const ParsedDocument& parsed = *impl_->parsed;
    if (parsed.element_offsets.empty()) {
        return false;
    }
    const auto offset = static_cast<std::size_t>(impl_->main.name() - parsed.text.data()) - 1;
    const auto found = std::lower_bound(parsed.element_offsets.begin(), parsed.element_offsets.end(), offset);
    if (found == parsed.element_offsets.end() || *found != offset) {
        return false;
    }
    const xml::TextPlace& place = parsed.element_places[static_cast<std::size_t>(found - parsed.element_offsets.begin())];
    line = place.line;
    column = place.column;
    return true;
}


std::wstring CMarkup::ElemName() const
{
    if (!impl_ || !impl_->main) {
        return {};
    }
    return xml::widen_utf8(impl_->main.name());
}

std::vector<std::wstring> CMarkup::ElemAttribNames() const
{
    std::vector<std::wstring> names;
    if (impl_ && impl_->main) {
        for (pugi::xml_attribute attribute : impl_->main.attributes()) {
            names.push_back(xml::widen_utf8(attribute.name()));
        }
    }
    return names;
}

bool CMarkup::AttribPosition(const std::wstring& name, int& line, int& column) const
{
    int at_line = 0;
    int at_column = 0;
    if (!ElemPosition(at_line, at_column)) {
        return false;  // no places in play, nor for an element not found at load
    }
    const ParsedDocument& parsed = *impl_->parsed;
    const std::string wanted = files::to_utf8(name);
    for (pugi::xml_attribute attribute : impl_->main.attributes()) {
        if (wanted != attribute.name()) {
            continue;
        }
        // Parsed in place: the name points into the text, inside the element's start tag, so
        // counting from the element's '<' to it stays within that tag.
        const char* from = impl_->main.name() - 1;
        const char* to = attribute.name();
        if (to < from || to >= parsed.text.data() + parsed.text.size()) {
            return false;
        }
        for (const char* c = from; c < to; ++c) {
            if (*c == '\n') {
                ++at_line;
                at_column = 1;
            } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
                ++at_column;
            }
        }
        line = at_line;
        column = at_column;
        return true;
    }
    return false;
}

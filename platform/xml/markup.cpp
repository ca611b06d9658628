#include "platform/xml/markup.h"

#include "platform/files/paths.h"
#include "platform/xml/text_encoding.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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

std::size_t index_among_siblings(pugi::xml_node node)
{
    std::size_t index = 0;
    for (pugi::xml_node before = node.previous_sibling(); before; before = before.previous_sibling()) {
        ++index;
    }
    return index;
}

pugi::xml_node child_at(pugi::xml_node parent, std::size_t index)
{
    pugi::xml_node node = parent.first_child();
    for (; node && index > 0; --index) {
        node = node.next_sibling();
    }
    return node;
}

} // namespace

struct CMarkup::Impl {
    std::string text; // the parsed document's strings point into this buffer
    pugi::xml_document document;
    // The cursor. At the top the parent is the document node itself.
    pugi::xml_node parent;
    pugi::xml_node main;
    pugi::xml_node child;

    Impl() : parent(document) {}

    void Clear()
    {
        document.reset();
        text = std::string();
        RewindDocument();
    }

    void RewindDocument()
    {
        parent = document;
        main = pugi::xml_node();
        child = pugi::xml_node();
    }

    bool Parse(std::string bytes)
    {
        Clear();
        std::string decoded = xml::decode_document(std::move(bytes));
        // U+0000 is not an XML character, and the parser would take it for the end of the text.
        if (decoded.find('\0') != std::string::npos) {
            return false;
        }
        // Parsing a fragment in place overwrites the last byte of the buffer.
        decoded.push_back('\0');
        text = std::move(decoded);
        const pugi::xml_parse_result result =
            document.load_buffer_inplace(text.data(), text.size(), parse_options, pugi::encoding_utf8);
        if (!result || !has_single_root(document)) {
            Clear();
            return false;
        }
        return true;
    }

    // The copy has the same tree, so the cursor carries over as positions among siblings.
    void CopyFrom(const Impl& other)
    {
        document.reset(other.document);
        std::vector<std::size_t> path;
        for (pugi::xml_node node = other.parent; node != other.document; node = node.parent()) {
            path.push_back(index_among_siblings(node));
        }
        parent = document;
        for (auto index = path.rbegin(); index != path.rend(); ++index) {
            parent = child_at(parent, *index);
        }
        main = other.main ? child_at(parent, index_among_siblings(other.main)) : pugi::xml_node();
        child = other.child ? child_at(main, index_among_siblings(other.child)) : pugi::xml_node();
    }
};

CMarkup::CMarkup() : impl_(std::make_unique<Impl>()) {}

CMarkup::~CMarkup() = default;

CMarkup::CMarkup(const CMarkup& other) : impl_(std::make_unique<Impl>())
{
    if (other.impl_) {
        impl_->CopyFrom(*other.impl_);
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

bool CMarkup::LoadFile(const std::wstring& file_name)
{
    std::string bytes;
    if (!read_whole_file(files::resolve_path(file_name), bytes)) {
        impl_ = std::make_unique<Impl>();
        return false;
    }
    return SetDoc(std::move(bytes));
}

bool CMarkup::SetDoc(std::string bytes)
{
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
    }
    return impl_->Parse(std::move(bytes));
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
    if (!impl_ || impl_->parent == impl_->document) {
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

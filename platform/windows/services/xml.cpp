// platform/services/xml.h over the system's MSXML 3.0, through COM. The document is loaded
// from the bytes themselves (not from a string), so MSXML honours the encoding they declare.
// Nothing outside the document is read: no external DTD or entity, no schema, no network.
#include "platform/services/xml.h"

#include "platform/base/ascii.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/windows/system.h"

#include <ole2.h>

#include <msxml2.h>

#include <climits>
#include <stdexcept>

// msxml2.h declares these, but MinGW-w64's libuuid does not define them: their documented
// values.
extern "C" const CLSID CLSID_DOMDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
extern "C" const IID IID_IXMLDOMDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

namespace pv {
namespace {

// COM on the threads that parse, for as long as each thread lives. A single-threaded
// apartment, as a window thread needs one anyway; a thread that already has an apartment of
// either kind keeps it.
class ComApartment {
public:
    ComApartment() : owned_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (owned_)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool owned_;
};

void EnterApartment() {
    thread_local ComApartment apartment;
}

template <typename T> class Com {
public:
    Com() = default;
    ~Com() {
        if (p_)
            p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T** Out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class Bstr {
public:
    explicit Bstr(const wchar_t* text) : b_(SysAllocString(text)) {
        if (!b_)
            throw std::bad_alloc();
    }
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return b_; }

private:
    BSTR b_;
};

// Names and expressions from our code are code page 936.
std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        throw TextError(std::string("text is not valid GBK: ") + text);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

// MSXML's text is UTF-16; ours is code page 936, refused where it has no form for a character.
std::string ToGbk(const wchar_t* text, UINT length) {
    if (length == 0)
        return {};
    if (length > static_cast<UINT>(INT_MAX))
        throw TextError("text too long to convert");
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        throw TextError("text is not valid UTF-16");
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), utf8.data(),
                        n, nullptr, nullptr);
    return Utf8ToGbk(utf8);
}

// Servers label code page 936 text as GB2312, and Windows reads that label as code page 936,
// so their files may hold characters that only its superset GBK has. Saying GBK outright
// reads the same on Windows, and also where GB2312 is not taken as a name of code page 936.
// Only an ASCII declaration at the very start counts, as in the XML recommendation.
std::string RelabelGb2312(std::string_view bytes) {
    if (!bytes.starts_with("<?xml"))
        return std::string(bytes);
    const std::size_t end = bytes.find("?>");
    if (end == std::string_view::npos)
        return std::string(bytes);
    const std::string_view declaration = bytes.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return std::string(bytes);
    at += 8;
    auto skip_space = [&] {
        while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t' ||
                                           declaration[at] == '\r' || declaration[at] == '\n'))
            ++at;
    };
    skip_space();
    if (at >= declaration.size() || declaration[at] != '=')
        return std::string(bytes);
    ++at;
    skip_space();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return std::string(bytes);
    const char quote = declaration[at++];
    const std::size_t close = declaration.find(quote, at);
    if (close == std::string_view::npos ||
        !EqualNoCase(declaration.substr(at, close - at), "gb2312"))
        return std::string(bytes);
    std::string relabelled(bytes.substr(0, at));
    relabelled += "GBK";
    relabelled += bytes.substr(close);
    return relabelled;
}

} // namespace

struct XmlDocumentData {
    Com<IXMLDOMDocument2> doc;
    // The nodes handed out, each holding a reference until the document goes.
    std::vector<IXMLDOMNode*> nodes;
    ~XmlDocumentData() {
        for (IXMLDOMNode* node : nodes)
            node->Release();
    }
};

bool XmlNode::IsElement() const {
    DOMNodeType type = NODE_INVALID;
    return SUCCEEDED(static_cast<IXMLDOMNode*>(node_)->get_nodeType(&type)) && type == NODE_ELEMENT;
}

bool XmlNode::GetAttribute(const char* name, std::string& value) const {
    Com<IXMLDOMElement> element;
    if (FAILED(static_cast<IXMLDOMNode*>(node_)->QueryInterface(
            IID_IXMLDOMElement, reinterpret_cast<void**>(element.Out()))))
        return false;
    Bstr wide_name(Widen(name).c_str());
    VARIANT text;
    VariantInit(&text);
    // S_FALSE and a null value when the attribute is absent.
    if (element->getAttribute(wide_name, &text) != S_OK || text.vt != VT_BSTR) {
        VariantClear(&text);
        return false;
    }
    try {
        value = ToGbk(text.bstrVal, SysStringLen(text.bstrVal));
    } catch (...) {
        VariantClear(&text);
        throw;
    }
    VariantClear(&text);
    return true;
}

std::unique_ptr<XmlDocument> XmlDocument::Parse(std::string_view bytes, std::size_t max_nodes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    EnterApartment();
    auto data = std::make_unique<XmlDocumentData>();
    if (FAILED(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument2, reinterpret_cast<void**>(data->doc.Out()))))
        throw std::runtime_error("MSXML 3.0 is not available");
    IXMLDOMDocument2* doc = data->doc.get();
    doc->put_async(VARIANT_FALSE);
    doc->put_resolveExternals(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    VARIANT property;
    VariantInit(&property);
    property.vt = VT_BOOL;
    property.boolVal = VARIANT_TRUE;
    // Not every MSXML 3.0 knows this; where it does, a document cannot declare a DTD at all.
    // A manifest never declares one.
    doc->setProperty(Bstr(L"ProhibitDTD"), property);
    // MSXML 3.0 selects with its older pattern language unless told otherwise.
    Bstr xpath(L"XPath");
    property.vt = VT_BSTR;
    property.bstrVal = xpath;
    if (FAILED(doc->setProperty(Bstr(L"SelectionLanguage"), property)))
        throw std::runtime_error("MSXML 3.0 does not select with XPath");

    const std::string text = RelabelGb2312(bytes);
    Com<IStream> stream;
    *stream.Out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()),
                                      static_cast<UINT>(text.size()));
    if (!stream)
        throw std::bad_alloc();
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream.get();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (doc->load(source, &loaded) != S_OK || loaded != VARIANT_TRUE)
        return nullptr;
    // Where ProhibitDTD is not known, a document type is refused once loaded, before an
    // attribute that names one of its entities is ever read.
    Com<IXMLDOMDocumentType> type;
    if (doc->get_doctype(type.Out()) == S_OK && type)
        return nullptr;
    if (max_nodes != SIZE_MAX) {
        // MSXML leaves out the blanks between elements (preserveWhiteSpace is off), as libxml2
        // is told to.
        Com<IXMLDOMNodeList> all;
        long count = 0;
        if (doc->selectNodes(Bstr(L"//node() | //@*"), all.Out()) != S_OK || !all ||
            FAILED(all->get_length(&count)))
            throw std::runtime_error("MSXML cannot count the document's nodes");
        if (static_cast<std::size_t>(count) > max_nodes)
            throw XmlTooLarge("more than " + std::to_string(max_nodes) + " nodes");
    }
    return std::unique_ptr<XmlDocument>(new XmlDocument(std::move(data)));
}

XmlDocument::XmlDocument(std::unique_ptr<XmlDocumentData> data) : data_(std::move(data)) {}

XmlDocument::~XmlDocument() = default;

std::vector<XmlNode> XmlDocument::SelectNodes(const char* path) const {
    Com<IXMLDOMNodeList> list;
    if (data_->doc->selectNodes(Bstr(Widen(path).c_str()), list.Out()) != S_OK || !list)
        throw std::invalid_argument(std::string("not a location path: ") + path);
    long count = 0;
    list->get_length(&count);
    std::vector<XmlNode> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    data_->nodes.reserve(data_->nodes.size() + static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        IXMLDOMNode* node = nullptr;
        if (list->get_item(i, &node) != S_OK || !node)
            continue;
        data_->nodes.push_back(node);
        nodes.push_back(XmlNode(node));
    }
    return nodes;
}

} // namespace pv

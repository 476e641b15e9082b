#pragma once
// XML documents for the programs, over libxml2 (MSXML 3.0 on Windows). A document is parsed
// from bytes as a server sent them: the declared encoding is honoured (UTF-8, UTF-16 with its
// byte-order mark, GBK and GB2312, which are both read as code page 936). Parsing never
// touches the network and never loads or expands an external entity, so a document cannot
// make the program read a local file or reach another host.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

struct XmlDocumentData;

class XmlNode {
public:
    bool IsElement() const;
    // The attribute's value as code page 936 text; false when the attribute is absent.
    // A value that code page 936 cannot represent raises a TextError.
    bool GetAttribute(const char* name, std::string& value) const;

private:
    friend class XmlDocument;
    explicit XmlNode(void* node) : node_(node) {}
    void* node_;
};

// A document of more nodes than its reader allows.
class XmlTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XmlDocument {
public:
    // The document, or nullptr when the bytes are not well-formed XML or declare a document
    // type: a manifest needs none, and its entities could make a few megabytes read as
    // gigabytes. A document holds its nodes at many times their bytes, so with more than
    // max_nodes of them (elements, attributes, texts, comments and processing instructions
    // together; blanks between elements are not kept) it throws XmlTooLarge: libxml2 stops
    // there, so the memory stays that of max_nodes nodes whatever was sent; MSXML counts them
    // once it has read them all.
    static std::unique_ptr<XmlDocument> Parse(std::string_view bytes,
                                              std::size_t max_nodes = SIZE_MAX);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The nodes an XPath expression such as "/manifest/filelist/file" selects, in document
    // order. The nodes live as long as the document. An expression that is not a valid
    // location path throws std::invalid_argument.
    std::vector<XmlNode> SelectNodes(const char* path) const;

private:
    explicit XmlDocument(std::unique_ptr<XmlDocumentData> data);
    std::unique_ptr<XmlDocumentData> data_;
};

} // namespace pv

#include "platform/services/xml.h"

#include "platform/base/text.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <mutex>
#include <stdexcept>

namespace pv {

namespace {

// Nothing a document names outside itself is ever read: no DTD, no entity, no schema.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

void InitXml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternal);
        // Servers label code page 936 text as GB2312; their files hold characters that only
        // its superset GBK has.
        xmlAddEncodingAlias("GBK", "GB2312");
    });
}

} // namespace

struct XmlDocumentData {
    xmlDocPtr doc = nullptr;
    ~XmlDocumentData() { xmlFreeDoc(doc); }
};

bool XmlNode::IsElement() const {
    return static_cast<xmlNodePtr>(node_)->type == XML_ELEMENT_NODE;
}

bool XmlNode::GetAttribute(const char* name, std::string& value) const {
    auto* node = static_cast<xmlNodePtr>(node_);
    if (node->type != XML_ELEMENT_NODE)
        return false;
    xmlChar* text = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!text)
        return false;
    std::string utf8(reinterpret_cast<const char*>(text));
    xmlFree(text);
    value = Utf8ToGbk(utf8);
    return true;
}

namespace {

// What a parse has met that ends it, in its parser's _private.
struct ParseState {
    std::size_t nodes = 0;
    std::size_t max_nodes = SIZE_MAX;
    bool document_type = false;
    bool too_large = false;
};

ParseState& StateOf(void* context) {
    return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

// A document type ends the parse where it is declared. A manifest declares none, and its
// entities are what could make a document of a few megabytes read as gigabytes once an
// attribute that names them is asked for.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    StateOf(context).document_type = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// Counts nodes as the tree takes them; false, with the parse stopped, past the limit.
bool Count(void* context, std::size_t nodes) {
    ParseState& state = StateOf(context);
    state.nodes += nodes;
    if (state.nodes <= state.max_nodes)
        return true;
    state.too_large = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    return false;
}

void CountElement(void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                  int namespaces, const xmlChar** namespace_names, int attributes, int defaulted,
                  const xmlChar** attribute_values) {
    if (Count(context,
              1 + static_cast<std::size_t>(namespaces) + static_cast<std::size_t>(attributes)))
        xmlSAX2StartElementNs(context, name, prefix, uri, namespaces, namespace_names, attributes,
                              defaulted, attribute_values);
}

void CountText(void* context, const xmlChar* text, int length) {
    if (Count(context, 1))
        xmlSAX2Characters(context, text, length);
}

void CountCdata(void* context, const xmlChar* text, int length) {
    if (Count(context, 1))
        xmlSAX2CDataBlock(context, text, length);
}

void CountComment(void* context, const xmlChar* text) {
    if (Count(context, 1))
        xmlSAX2Comment(context, text);
}

void CountInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    if (Count(context, 1))
        xmlSAX2ProcessingInstruction(context, target, data);
}

struct ParserFree {
    void operator()(xmlParserCtxtPtr parser) const { xmlFreeParserCtxt(parser); }
};

} // namespace

std::unique_ptr<XmlDocument> XmlDocument::Parse(std::string_view bytes, std::size_t max_nodes) {
    InitXml();
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser)
        throw std::bad_alloc();
    ParseState state;
    state.max_nodes = max_nodes;
    parser->_private = &state;
    parser->sax->internalSubset = RefuseDocumentType;
    parser->sax->startElementNs = CountElement;
    parser->sax->characters = CountText;
    parser->sax->cdataBlock = CountCdata;
    parser->sax->comment = CountComment;
    parser->sax->processingInstruction = CountInstruction;
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_XINCLUDE: entities stay unexpanded
    // references and nothing external is fetched. The blanks between elements are nobody's
    // text, and a node each.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;
    xmlDocPtr doc = xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, nullptr, options);
    if (doc && (state.document_type || state.too_large)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    if (state.too_large)
        throw XmlTooLarge("more than " + std::to_string(max_nodes) + " nodes");
    if (!doc)
        return nullptr;
    auto data = std::make_unique<XmlDocumentData>();
    data->doc = doc;
    return std::unique_ptr<XmlDocument>(new XmlDocument(std::move(data)));
}

XmlDocument::XmlDocument(std::unique_ptr<XmlDocumentData> data) : data_(std::move(data)) {}

XmlDocument::~XmlDocument() = default;

std::vector<XmlNode> XmlDocument::SelectNodes(const char* path) const {
    xmlXPathContextPtr context = xmlXPathNewContext(data_->doc);
    if (!context)
        throw std::bad_alloc();
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context);
    xmlXPathFreeContext(context);
    if (!result || result->type != XPATH_NODESET) {
        xmlXPathFreeObject(result);
        throw std::invalid_argument(std::string("not a location path: ") + path);
    }
    std::vector<XmlNode> nodes;
    if (xmlNodeSetPtr set = result->nodesetval) {
        nodes.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i)
            nodes.push_back(XmlNode(set->nodeTab[i]));
    }
    xmlXPathFreeObject(result);
    return nodes;
}

} // namespace pv

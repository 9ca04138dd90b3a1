/*
 * Reads an XMP packet into a pugixml tree, finds and edits properties in it, and writes the tree
 * back at its former size where the content fits. Names are compared by namespace URI, resolved
 * from the xmlns declarations in scope at the element in question. The packet owns the tree, and
 * the nodes handed out are bare pointers into it, so a change through one shows in the next
 * look-up and in the written text. Properties are collected afresh by a walk at each call, with
 * nothing cached. The size noted at parsing serves only to work out the padding.
 */
#include "xmp/XmpPacket.h"

#include <pugixml.hpp>

namespace {

using pugi::xml_attribute;
using pugi::xml_node;

constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";
// No XMP writer nests deeper than a dozen levels; the limit keeps every walk
// of the tree (and each namespace look-up up the parents) short.
constexpr unsigned MaxDepth = 64;

// The parse keeps every byte of content: white space between elements,
// comments, processing instructions (<?xpacket?>), line ends and white space
// in attribute values as they are. pugixml expands only the five predefined
// entities and character references, never a DTD's own ones.
// As a fragment, so that the white space outside the root element (the line
// after <?xpacket begin?>, the padding) is kept as well.
constexpr unsigned ParseOptions = pugi::parse_fragment | pugi::parse_cdata | pugi::parse_escapes | pugi::parse_pi | pugi::parse_comments |
                                  pugi::parse_declaration | pugi::parse_doctype | pugi::parse_ws_pcdata;

// The part before the first colon, empty without one: "rdf:li" gives "rdf". The result points into
// the characters of QName, which must outlive it.
std::string_view Prefix(std::string_view QName)
{
    const size_t Colon = QName.find(':');
    return Colon == std::string_view::npos ? std::string_view{} : QName.substr(0, Colon);
}

std::string_view LocalName(std::string_view QName)
{
    const size_t Colon = QName.find(':');
    return Colon == std::string_view::npos ? QName : QName.substr(Colon + 1);
}

// The URI bound to the prefix of QName where Scope stands. An attribute
// without a prefix has no namespace; an element without one has the default
// namespace.
std::string_view NamespaceOf(xml_node Scope, std::string_view QName, bool IsAttribute)
{
    const std::string_view P = Prefix(QName);
    if (P.empty() && IsAttribute)
        return {};
    if (P == "xml")
        return XmlNamespace;
    const std::string Declaration = P.empty() ? std::string("xmlns") : "xmlns:" + std::string(P);
    // The nearest declaration wins, since an inner element may bind a prefix anew: for "e:Name"
    // each element from Scope upwards is asked for "xmlns:e". The walk ends at the document node,
    // which is not an element.
    for (xml_node N = Scope; N && N.type() == pugi::node_element; N = N.parent())
        if (const xml_attribute A = N.attribute(Declaration.c_str()))
            return A.value();
    // An undeclared prefix gives an empty URI, which equals none of the XmpNamespace constants.
    return {};
}

bool IsXmlnsAttribute(std::string_view Name)
{
    return Name == "xmlns" || Name.starts_with("xmlns:");
}

bool Is(xml_node E, std::string_view Namespace, std::string_view Name)
{
    // The type test keeps out processing instructions, which have names too. The local name is
    // compared first, so the walk up the parents runs only when it matches.
    return E.type() == pugi::node_element && LocalName(E.name()) == Name && NamespaceOf(E, E.name(), false) == Namespace;
}

bool IsRdf(xml_node E, std::string_view Name)
{
    return Is(E, XmpNamespace::Rdf, Name);
}

// Attributes that are properties or fields: not a namespace declaration,
// nothing of RDF's own syntax (rdf:about, rdf:parseType, rdf:resource) or
// xml:lang, and bound to a namespace.
bool IsPropertyAttribute(xml_node Owner, xml_attribute A)
{
    if (IsXmlnsAttribute(A.name()))
        return false;
    const std::string_view Ns = NamespaceOf(Owner, A.name(), true);
    return !Ns.empty() && Ns != XmpNamespace::Rdf && Ns != XmlNamespace;
}

bool HasElementChild(xml_node E)
{
    for (xml_node C = E.first_child(); C; C = C.next_sibling())
        if (C.type() == pugi::node_element)
            return true;
    return false;
}

// An element whose value is a struct or an array rather than text: it has
// child elements, or fields as attributes (<rdf:li f:Field="..."/>).
bool HasStructuredValue(xml_node E)
{
    if (HasElementChild(E))
        return true;
    // Attributes such as xml:lang do not count, so an rdf:li with a language and plain text is
    // still a simple value.
    for (xml_attribute A = E.first_attribute(); A; A = A.next_attribute())
        if (IsPropertyAttribute(E, A))
            return true;
    return false;
}

// The first array element directly inside Value, or an empty node. An empty pugixml node has no
// children, so callers can loop over the result without a test.
xml_node ArrayOf(xml_node Value)
{
    for (xml_node C = Value.first_child(); C; C = C.next_sibling())
        if (IsRdf(C, "Bag") || IsRdf(C, "Seq") || IsRdf(C, "Alt"))
            return C;
    return {};
}

// The property attributes of E, then its child elements.
void AppendMembers(std::vector<xml_node>& Elements, std::vector<std::pair<xml_node, xml_attribute>>& Attributes, xml_node E,
                   bool WithChildren)
{
    for (xml_attribute A = E.first_attribute(); A; A = A.next_attribute())
        if (IsPropertyAttribute(E, A))
            Attributes.emplace_back(E, A);
    if (WithChildren)
        for (xml_node C = E.first_child(); C; C = C.next_sibling())
            if (C.type() == pugi::node_element)
                Elements.push_back(C);
}

bool Deeper(const pugi::xml_document& Document, unsigned Limit)
{
    struct TWalker : pugi::xml_tree_walker {
        unsigned Limit;
        bool TooDeep = false;
        bool for_each(xml_node&) override
        {
            // The document's own children have depth 0, so with a Limit of 64 a node at depth 64
            // passes and one at 65 ends the walk.
            TooDeep = unsigned(depth()) > Limit;
            return !TooDeep;
        }
    } Walker;
    Walker.Limit = Limit;
    // The cast is needed because traverse() is not const; the walker changes nothing in the tree.
    const_cast<pugi::xml_document&>(Document).traverse(Walker);
    return Walker.TooDeep;
}

// Gathers what print() hands over, which can come in several chunks, hence the append.
struct TStringWriter : pugi::xml_writer {
    std::string Out;
    void write(const void* Data, size_t Size) override { Out.append(static_cast<const char*>(Data), Size); }
};

// True also for a text node with an empty value. An empty xml_node has another type and gives
// false, so callers may pass a sibling that does not exist.
bool IsWhiteText(xml_node N)
{
    if (N.type() != pugi::node_pcdata)
        return false;
    for (const char* C = N.value(); *C; ++C)
        if (*C != ' ' && *C != '\t' && *C != '\n' && *C != '\r')
            return false;
    return true;
}

// XMP's padding: spaces, a line end after each hundred.
void AppendPadding(std::string& Out, size_t Count)
{
    // A Count of 250 puts line ends at bytes 100, 200 and 250; the one at the very end lets the
    // trailer start on its own line. A Count of 0 adds nothing.
    for (size_t I = 0; I < Count; ++I)
        Out.push_back(I % 100 == 99 || I + 1 == Count ? '\n' : ' ');
}

} // namespace

// --- TXmpNode --------------------------------------------------------------

std::string TXmpNode::Namespace() const
{
    if (!IsValid())
        return {};
    const xml_node E(Element);
    // Copied into a string, because NamespaceOf returns a view into the tree that a later edit
    // could invalidate.
    if (Attribute)
        return std::string(NamespaceOf(E, xml_attribute(Attribute).name(), true));
    return std::string(NamespaceOf(E, E.name(), false));
}

std::string TXmpNode::Name() const
{
    if (!IsValid())
        return {};
    return std::string(LocalName(Attribute ? xml_attribute(Attribute).name() : xml_node(Element).name()));
}

std::string TXmpNode::Text() const
{
    if (!IsValid())
        return {};
    if (Attribute)
        return xml_attribute(Attribute).value();
    const xml_node E(Element);
    // This comes before the test for structure, so an element with rdf:resource gives its URI even
    // when it has property attributes as well.
    for (xml_attribute A = E.first_attribute(); A; A = A.next_attribute())
        if (LocalName(A.name()) == "resource" && NamespaceOf(E, A.name(), true) == XmpNamespace::Rdf)
            return A.value();
    if (HasStructuredValue(E))
        return {};
    std::string Text;
    // A comment or a CDATA section splits the text into several nodes, so the pieces are joined;
    // white space is not trimmed.
    for (xml_node C = E.first_child(); C; C = C.next_sibling())
        if (C.type() == pugi::node_pcdata || C.type() == pugi::node_cdata)
            Text += C.value();
    return Text;
}

bool TXmpNode::IsArray() const
{
    return IsValid() && !Attribute && ArrayOf(xml_node(Element));
}

std::vector<TXmpNode> TXmpNode::Items() const
{
    std::vector<TXmpNode> Items;
    if (!IsValid() || Attribute)
        return Items;
    // For a value that is no array this is an empty node, and the loop below does not run.
    const xml_node Array = ArrayOf(xml_node(Element));
    for (xml_node C = Array.first_child(); C; C = C.next_sibling())
        if (IsRdf(C, "li"))
            Items.push_back(TXmpNode(C.internal_object(), nullptr));
    return Items;
}

std::vector<TXmpNode> TXmpNode::Fields() const
{
    std::vector<TXmpNode> Fields;
    if (!IsValid() || Attribute)
        return Fields;
    const xml_node Value(Element);
    std::vector<xml_node> Elements;
    std::vector<std::pair<xml_node, xml_attribute>> Attributes;
    xml_node Description;
    for (xml_node C = Value.first_child(); C && !Description; C = C.next_sibling())
        if (IsRdf(C, "Description"))
            Description = C;
    const xml_attribute ParseType = [&] {
        for (xml_attribute A = Value.first_attribute(); A; A = A.next_attribute())
            if (LocalName(A.name()) == "parseType" && NamespaceOf(Value, A.name(), true) == XmpNamespace::Rdf)
                return A;
        return xml_attribute();
    }();
    // The forms are tried in this order: a nested rdf:Description holds the fields itself,
    // parseType "Resource" puts them directly into the element, and an element without child
    // elements can have them only as attributes. An element with other children, such as an
    // rdf:Bag, matches none of these and has no fields.
    if (Description)
        AppendMembers(Elements, Attributes, Description, true);
    else if (ParseType && std::string_view(ParseType.value()) == "Resource")
        AppendMembers(Elements, Attributes, Value, true);
    else if (!HasElementChild(Value))
        AppendMembers(Elements, Attributes, Value, false);
    for (auto& [Owner, A] : Attributes)
        Fields.push_back(TXmpNode(Owner.internal_object(), A.internal_object()));
    for (xml_node E : Elements)
        Fields.push_back(TXmpNode(E.internal_object(), nullptr));
    return Fields;
}

std::optional<TXmpNode> TXmpNode::Field(std::string_view Ns, std::string_view LocalName) const
{
    for (const TXmpNode& F : Fields())
        if (F.Name() == LocalName && F.Namespace() == Ns)
            return F;
    return std::nullopt;
}

bool TXmpNode::SetText(std::string_view NewText)
{
    if (!IsValid())
        return false;
    // The string ends the text with the zero byte that c_str() promises and a string_view need not
    // have, so NewText counts up to its first zero byte.
    const std::string Value(NewText);
    if (Attribute)
        return xml_attribute(Attribute).set_value(Value.c_str());
    xml_node E(Element);
    // Refused before anything is touched, since the removal below would take the child elements
    // along and leave handles to them dangling.
    if (HasStructuredValue(E))
        return false;
    // A value held in rdf:resource is replaced there, because Text() looks at that attribute first
    // and would go on returning the old one.
    for (xml_attribute A = E.first_attribute(); A; A = A.next_attribute())
        if (LocalName(A.name()) == "resource" && NamespaceOf(E, A.name(), true) == XmpNamespace::Rdf)
            return A.set_value(Value.c_str());
    // Comments and CDATA sections go too, so that the one new text node is the entire value.
    // NewText is stored unescaped; pugixml escapes characters such as '&' when it prints.
    while (E.first_child())
        E.remove_child(E.first_child());
    return E.append_child(pugi::node_pcdata).set_value(Value.c_str());
}

// --- TXmpPacket --------------------------------------------------------------

TXmpPacket::TXmpPacket() : Document(std::make_unique<pugi::xml_document>()) {}
// Defaulted here because destroying the unique_ptr needs the full type of xml_document, which the
// header only declares. A move leaves the document at its address, so handles into the moved
// packet stay valid, now through the new owner.
TXmpPacket::TXmpPacket(TXmpPacket&&) noexcept = default;
TXmpPacket& TXmpPacket::operator=(TXmpPacket&&) noexcept = default;
TXmpPacket::~TXmpPacket() = default;

std::optional<TXmpPacket> TXmpPacket::Parse(std::string_view Xml)
{
    TXmpPacket Packet;
    // load_buffer parses a copy of its own, so Xml need not outlive the call. The encoding is
    // detected from the data.
    const pugi::xml_parse_result Result =
        Packet.Document->load_buffer(Xml.data(), Xml.size(), ParseOptions, pugi::encoding_auto);
    // The depth is checked before the search for rdf:RDF, whose namespace look-ups climb the
    // parents of the nodes they test.
    if (!Result || Deeper(*Packet.Document, MaxDepth))
        return std::nullopt;
    Packet.ReadSize = Xml.size();
    bool HasRdf = false;
    struct TFinder : pugi::xml_tree_walker {
        bool* Found;
        bool for_each(xml_node& N) override
        {
            *Found = IsRdf(N, "RDF");
            // Stopping at the first match also protects the result, as the next node visited would
            // overwrite it.
            return !*Found;
        }
    } Finder;
    Finder.Found = &HasRdf;
    Packet.Document->traverse(Finder);
    if (!HasRdf)
        return std::nullopt;
    return Packet;
}

std::vector<TXmpNode> TXmpPacket::Properties() const
{
    // The outermost rdf:RDF elements, found without recursion.
    std::vector<xml_node> Rdfs;
    std::vector<xml_node> Pending{*Document};
    // An rdf:RDF is noted but not put on the stack, so one nested inside another is not collected
    // a second time.
    while (!Pending.empty()) {
        const xml_node N = Pending.back();
        Pending.pop_back();
        for (xml_node C = N.last_child(); C; C = C.previous_sibling()) {
            if (IsRdf(C, "RDF"))
                Rdfs.insert(Rdfs.begin(), C);
            else if (C.type() == pugi::node_element)
                Pending.push_back(C);
        }
    }
    std::vector<TXmpNode> Properties;
    for (xml_node Rdf : Rdfs)
        for (xml_node D = Rdf.first_child(); D; D = D.next_sibling()) {
            // Properties may be spread over several rdf:Description elements; those of each are
            // added to the same list.
            if (!IsRdf(D, "Description"))
                continue;
            std::vector<xml_node> Elements;
            std::vector<std::pair<xml_node, xml_attribute>> Attributes;
            AppendMembers(Elements, Attributes, D, true);
            for (auto& [Owner, A] : Attributes)
                Properties.push_back(TXmpNode(Owner.internal_object(), A.internal_object()));
            for (xml_node E : Elements)
                Properties.push_back(TXmpNode(E.internal_object(), nullptr));
        }
    return Properties;
}

std::vector<TXmpNode> TXmpPacket::Find(std::string_view Ns, std::string_view Name) const
{
    std::vector<TXmpNode> Found;
    // The same property can stand in more than one rdf:Description, so the search does not stop at
    // the first match. Without a match the vector is empty.
    for (const TXmpNode& P : Properties())
        if (P.Name() == Name && P.Namespace() == Ns)
            Found.push_back(P);
    return Found;
}

void TXmpPacket::Remove(TXmpNode& Node)
{
    if (!Node.IsValid())
        return;
    xml_node E(Node.Element);
    if (Node.Attribute) {
        // Here Element is the owner, which stays in place with its other attributes and children.
        E.remove_attribute(xml_attribute(Node.Attribute));
    } else {
        // The white space has to go first, while E still leads to its sibling. Left behind, it
        // would add up to blank lines as elements are removed.
        if (IsWhiteText(E.previous_sibling()))
            E.parent().remove_child(E.previous_sibling());
        E.parent().remove_child(E);
    }
    // Only this handle is reset; copies of it still point at the removed node and must not be
    // used.
    Node = TXmpNode();
}

std::string TXmpPacket::Write() const
{
    // The trailer is the last <?xpacket?> at the top; the white space right
    // in front of it (or at the end, without one) is the padding.
    xml_node Trailer;
    // Searches backwards past text and comments and stops at the first element, so the opening
    // xpacket instruction in front of the root is not taken for the trailer.
    for (xml_node C = Document->last_child(); C; C = C.previous_sibling())
        if (C.type() == pugi::node_pi && std::string_view(C.name()) == "xpacket") {
            Trailer = C;
            break;
        } else if (C.type() != pugi::node_pcdata && C.type() != pugi::node_comment) {
            break;
        }
    xml_node PaddingEnd = Trailer ? Trailer : xml_node();
    xml_node PaddingStart = PaddingEnd ? PaddingEnd.previous_sibling() : Document->last_child();
    // Goes back to the first of several white text nodes in a row, so that the whole run is
    // replaced by the new padding.
    while (IsWhiteText(PaddingStart) && IsWhiteText(PaddingStart.previous_sibling()))
        PaddingStart = PaddingStart.previous_sibling();
    // Without white space there, the body runs up to the trailer, or to the end of the document
    // when PaddingEnd is empty.
    if (!IsWhiteText(PaddingStart))
        PaddingStart = PaddingEnd;

    TStringWriter Body;
    for (xml_node C = Document->first_child(); C && C != PaddingStart; C = C.next_sibling())
        C.print(Body, "", pugi::format_raw, pugi::encoding_utf8);
    TStringWriter Tail;
    if (Trailer)
        Trailer.print(Tail, "", pugi::format_raw, pugi::encoding_utf8);
    std::string Out = std::move(Body.Out);
    const size_t Used = Out.size() + Tail.Out.size();
    // With 3000 bytes read, a body of 2400 and a tail of 19, the padding is 581 bytes. The
    // comparison keeps the unsigned subtraction from wrapping when the content has outgrown the
    // old size; no padding is added then.
    AppendPadding(Out, ReadSize > Used ? ReadSize - Used : 0);
    Out += Tail.Out;
    return Out;
}

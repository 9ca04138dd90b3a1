#pragma once
// An XMP packet (the XML that an APP1 segment holds behind XmpIdentifier):
// read into a tree with pugixml, its properties found by namespace URI
// whatever prefix the packet binds to it, edited, and written anew.
//
// XMP stores the same property in several ways, and each of them is handled
// alike here:
//   attribute form   <rdf:Description xmlns:e="NS" e:Name="value"/>
//   element form     <rdf:Description><e:Name>value</e:Name></rdf:Description>
//   arrays           <e:Name><rdf:Bag|rdf:Seq|rdf:Alt><rdf:li>...</rdf:li>...
//   structs          <e:Name rdf:parseType="Resource"><f:Field>...</f:Field>
//                    <e:Name><rdf:Description f:Field="..."/></e:Name>
//                    <rdf:li f:Field="..." f:Other="..."/>
// and any prefix may stand for a namespace, so a search of the text for
// "exif:GPS" finds some of them and misses the others.
//
// Example: the thumbnails of a packet and the replacement of one image.
//   auto Packet = TXmpPacket::Parse(Xml);
//   for (TXmpNode Thumbnails : Packet->Find(XmpNamespace::Xmp, "Thumbnails"))
//       for (TXmpNode Item : Thumbnails.Items())
//           if (auto Image = Item.Field(XmpNamespace::XmpGImg, "image"))
//               Image->SetText(NewBase64);
//   std::string Out = Packet->Write();

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
struct xml_attribute_struct;
}

// The payload of an XMP APP1 segment starts with these 29 bytes (the last is 0).
inline constexpr std::string_view XmpIdentifier{"http://ns.adobe.com/xap/1.0/\0", 29};

// Namespace URIs of the properties this program reads or removes.
namespace XmpNamespace {
inline constexpr std::string_view Rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view Xmp = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view XmpGImg = "http://ns.adobe.com/xap/1.0/g/img/";
inline constexpr std::string_view Exif = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view ExifEX = "http://cipa.jp/exif/1.0/";
inline constexpr std::string_view Photoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view Iptc4xmpCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr std::string_view Iptc4xmpExt = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
}

// A property of a packet, a field of a struct or an item of an array. A
// handle into its packet: valid while the packet lives and the node has not
// been removed. A default-made node is empty (IsValid false).
class TXmpNode {
public:
    bool IsValid() const { return Element != nullptr; }
    // The namespace URI and local name; an array item (rdf:li) has the RDF
    // namespace and the name "li".
    std::string Namespace() const;
    std::string Name() const;
    // The simple value: an attribute's value, an element's text, or its
    // rdf:resource. Empty for a struct or an array.
    std::string Text() const;
    // True when the value is an rdf:Bag, rdf:Seq or rdf:Alt; Items are then
    // its rdf:li items in order.
    bool IsArray() const;
    std::vector<TXmpNode> Items() const;
    // The fields of a struct value in document order, in every form above.
    std::vector<TXmpNode> Fields() const;
    // The first field with that namespace URI and local name.
    std::optional<TXmpNode> Field(std::string_view Namespace, std::string_view Name) const;
    // Replaces a simple value (the text of an element, the value of an
    // attribute). False, and nothing changed, for a struct or an array.
    bool SetText(std::string_view Text);

private:
    friend class TXmpPacket;
    TXmpNode(pugi::xml_node_struct* E, pugi::xml_attribute_struct* A) : Element(E), Attribute(A) {}
    TXmpNode() = default;
    // The element of an element-form node; the owner element of an
    // attribute-form node, which then has Attribute set.
    pugi::xml_node_struct* Element = nullptr;
    pugi::xml_attribute_struct* Attribute = nullptr;
};

class TXmpPacket {
public:
    // Empty when Xml is not well-formed XML, has no rdf:RDF element, or
    // nests deeper than any XMP writer does (64 levels).
    static std::optional<TXmpPacket> Parse(std::string_view Xml);

    TXmpPacket(TXmpPacket&&) noexcept;
    TXmpPacket& operator=(TXmpPacket&&) noexcept;
    ~TXmpPacket();

    // The top-level properties (those of every rdf:Description under
    // rdf:RDF), in document order; attributes of an element come before its
    // children.
    std::vector<TXmpNode> Properties() const;
    // The top-level properties with that namespace URI and local name.
    std::vector<TXmpNode> Find(std::string_view Namespace, std::string_view Name) const;
    // Removes a property, a field or an item, with the white space in front
    // of an element. The node and every handle inside it become invalid.
    void Remove(TXmpNode& Node);

    // The packet as XML, in UTF-8. Everything that was not changed keeps its
    // content (its bytes, up to the quoting and escaping of the writer); the
    // white space in front of the closing <?xpacket end?> is sized so that
    // the whole keeps the size it was read with, and only where the content
    // outgrew that room is the result longer.
    std::string Write() const;

private:
    TXmpPacket();
    std::unique_ptr<pugi::xml_document> Document;
    size_t ReadSize = 0;
};

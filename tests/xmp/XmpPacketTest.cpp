/*
 * Checks that an XMP packet can be parsed, searched, edited and written back with nothing changed
 * beyond what was asked. Packet wraps a piece of RDF in header, padding and trailer; the tests
 * pass the result to TXmpPacket::Parse and reach nodes through Find, Properties, Items and Field.
 * Nodes act on the packet they came from, so a change made with SetText or Remove shows in the
 * next Write. Edited output is parsed again before its values are judged. The padding absorbs
 * changes in length, so the size moves only when it runs out.
 */
#include <gtest/gtest.h>

#include <string>

#include "xmp/XmpPacket.h"

namespace {

namespace ns = XmpNamespace;

// The bytes EF BB BF in begin are the UTF-8 byte order mark, which tells a scanner the packet's
// encoding.
const std::string Header = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
// The w marks the packet as one that may be rewritten in place, which is what the padding is for.
const std::string Trailer = "<?xpacket end=\"w\"?>";

// A packet as writers store it: the header, the body, padding, the trailer.
std::string Packet(const std::string& Descriptions, size_t Padding = 200)
{
    // Only the prefixes x and rdf are bound here; a description must declare the others it uses.
    // Padding counts the spaces alone, without the line breaks around them.
    return Header + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
           Descriptions + "\n </rdf:RDF>\n</x:xmpmeta>\n" + std::string(Padding, ' ') + "\n" + Trailer;
}

std::vector<std::string> Names(const TXmpPacket& P)
{
    std::vector<std::string> Out;
    // The full namespace URI is used instead of the prefix, so a comparison does not depend on how
    // the packet abbreviates it.
    for (const TXmpNode& N : P.Properties())
        Out.push_back(N.Namespace() + " " + N.Name() + "=" + N.Text());
    return Out;
}

struct TFindCase {
    const char* Case;
    std::string Description;
    std::string_view Namespace;
    const char* Name;
    const char* Text;
};

TEST(XmpPacket, FindsAPropertyInEveryFormAndUnderAnyPrefix)
{
    // The default namespace is tried on an element because in XML it does not apply to attributes.
    // In the State case the references are decoded: &#xC9; becomes the UTF-8 bytes C3 89 and &amp;
    // a plain ampersand.
    const TFindCase Cases[] = {
        {"attribute form", R"(<rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:GPSLatitude="48,51.5N"/>)",
         ns::Exif, "GPSLatitude", "48,51.5N"},
        {"element form", R"(<rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/"><exif:GPSLatitude>48,51.5N</exif:GPSLatitude></rdf:Description>)",
         ns::Exif, "GPSLatitude", "48,51.5N"},
        {"another prefix", R"(<rdf:Description rdf:about="" xmlns:e="http://ns.adobe.com/exif/1.0/" e:GPSLatitude="1,2N"/>)",
         ns::Exif, "GPSLatitude", "1,2N"},
        {"default namespace", R"(<rdf:Description rdf:about=""><City xmlns="http://ns.adobe.com/photoshop/1.0/">Paris</City></rdf:Description>)",
         ns::Photoshop, "City", "Paris"},
        {"prefix bound on rdf:RDF's parent", R"(<rdf:Description xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"><photoshop:State>&#xC9;tat &amp; co</photoshop:State></rdf:Description>)",
         ns::Photoshop, "State", "\xC3\x89tat & co"},
        {"resource value", R"(<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/"><xmp:BaseURL rdf:resource="http://a.b/"/></rdf:Description>)",
         ns::Xmp, "BaseURL", "http://a.b/"},
    };
    for (const TFindCase& C : Cases) {
        auto P = TXmpPacket::Parse(Packet(C.Description));
        ASSERT_TRUE(P) << C.Case;
        const auto Found = P->Find(C.Namespace, C.Name);
        ASSERT_EQ(Found.size(), 1u) << C.Case;
        EXPECT_EQ(Found[0].Text(), C.Text) << C.Case;
        // The same name in another namespace is another property.
        EXPECT_TRUE(P->Find(ns::XmpGImg, C.Name).empty()) << C.Case;
    }
}

TEST(XmpPacket, ThePrefixAloneDoesNotMakeTheNamespace)
{
    auto P = TXmpPacket::Parse(Packet(R"(<rdf:Description xmlns:exif="http://example.com/not-exif/" exif:GPSLatitude="1"/>)"));
    ASSERT_TRUE(P);
    EXPECT_TRUE(P->Find(ns::Exif, "GPSLatitude").empty());
    // The property is still there under the URI it is really bound to, so the empty result above
    // does not come from losing it.
    EXPECT_EQ(P->Find("http://example.com/not-exif/", "GPSLatitude").size(), 1u);
}

// The three struct forms of a thumbnail item, and a Seq instead of an Alt.
const std::string Thumbnails = R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:xmpGImg="http://ns.adobe.com/xap/1.0/g/img/">
  <xmp:Thumbnails>
   <rdf:Alt>
    <rdf:li rdf:parseType="Resource"><xmpGImg:width>256</xmpGImg:width><xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>AAAA&#xA;BBBB</xmpGImg:image></rdf:li>
    <rdf:li><rdf:Description xmpGImg:width="160" xmpGImg:image="CCCC"/></rdf:li>
    <rdf:li xmpGImg:width="120" xmpGImg:image="DDDD"/>
   </rdf:Alt>
  </xmp:Thumbnails>
 </rdf:Description>)";

TEST(XmpPacket, ReadsTheItemsAndFieldsOfThumbnails)
{
    auto P = TXmpPacket::Parse(Packet(Thumbnails));
    ASSERT_TRUE(P);
    const auto Found = P->Find(ns::Xmp, "Thumbnails");
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_TRUE(Found[0].IsArray());
    const auto Items = Found[0].Items();
    ASSERT_EQ(Items.size(), 3u);
    const char* Widths[] = {"256", "160", "120"};
    // The reference &#xA; inside the first image is decoded to a line break, so Text returns nine
    // characters.
    const char* Images[] = {"AAAA\nBBBB", "CCCC", "DDDD"};
    for (size_t I = 0; I < Items.size(); ++I) {
        auto Width = Items[I].Field(ns::XmpGImg, "width");
        auto Image = Items[I].Field(ns::XmpGImg, "image");
        // A field can be absent, so both results are tested before they are dereferenced.
        ASSERT_TRUE(Width && Image) << "item " << I;
        EXPECT_EQ(Width->Text(), Widths[I]) << "item " << I;
        EXPECT_EQ(Image->Text(), Images[I]) << "item " << I;
    }
    EXPECT_EQ(Items[0].Fields().size(), 3u);
    // The item does have an image, but in the XmpGImg namespace; the name alone must not match.
    EXPECT_FALSE(Items[0].Field(ns::Xmp, "image"));
}

TEST(XmpPacket, ReplacesOneImageAndKeepsTheSizeAndTheRest)
{
    // Room for the longer images: with named entities each new text takes 28 characters, against
    // 13 and 4 before, so the body grows by 39 at most and 400 spaces cover it.
    const std::string In = Packet(Thumbnails, 400);
    auto P = TXmpPacket::Parse(In);
    ASSERT_TRUE(P);
    auto Items = P->Find(ns::Xmp, "Thumbnails")[0].Items();
    // Item 0 holds its image as an element and item 1 as an attribute, so both ways of storing a
    // text are covered. The four special characters test the escaping, and the final digit tells
    // the two apart.
    for (size_t I = 0; I < 2; ++I) {
        auto Image = Items[I].Field(ns::XmpGImg, "image");
        ASSERT_TRUE(Image->SetText("/9j/4AAQ&<>\"" + std::to_string(I)));
    }
    // A struct is not a simple value.
    EXPECT_FALSE(Items[2].SetText("x"));
    const std::string Out = P->Write();
    EXPECT_EQ(Out.size(), In.size());
    EXPECT_TRUE(Out.starts_with(Header));
    EXPECT_TRUE(Out.ends_with(Trailer));

    // Only a second parse shows that the escaped texts are well-formed and come back as they were
    // set.
    auto Again = TXmpPacket::Parse(Out);
    ASSERT_TRUE(Again);
    auto Read = Again->Find(ns::Xmp, "Thumbnails")[0].Items();
    ASSERT_EQ(Read.size(), 3u);
    EXPECT_EQ(Read[0].Field(ns::XmpGImg, "image")->Text(), "/9j/4AAQ&<>\"0");
    EXPECT_EQ(Read[1].Field(ns::XmpGImg, "image")->Text(), "/9j/4AAQ&<>\"1");
    EXPECT_EQ(Read[2].Field(ns::XmpGImg, "image")->Text(), "DDDD");
    EXPECT_EQ(Read[0].Field(ns::XmpGImg, "format")->Text(), "JPEG");
}

TEST(XmpPacket, RemovesPropertiesInBothFormsAndKeepsTheOthers)
{
    const std::string In = Packet(R"(<rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:ps="http://ns.adobe.com/photoshop/1.0/" exif:GPSLatitude="1,2N" exif:ExposureTime="1/60" ps:City="Lyon">
   <exif:GPSLongitude>3,4E</exif:GPSLongitude>
   <ps:Credit>Me</ps:Credit>
  </rdf:Description>)");
    auto P = TXmpPacket::Parse(In);
    ASSERT_TRUE(P);
    // Properties() is called once for the whole loop, so Remove must leave the nodes still to come
    // usable. GPSLatitude and City go as attributes and GPSLongitude as an element.
    for (TXmpNode N : P->Properties())
        if ((N.Namespace() == ns::Exif && N.Name().starts_with("GPS")) || N.Name() == "City")
            P->Remove(N);
    const std::string Out = P->Write();
    // The space freed by the removals goes back into the padding.
    EXPECT_EQ(Out.size(), In.size());
    auto Again = TXmpPacket::Parse(Out);
    ASSERT_TRUE(Again);
    const std::vector<std::string> Expected = {std::string(ns::Exif) + " ExposureTime=1/60",
                                               std::string(ns::Photoshop) + " Credit=Me"};
    EXPECT_EQ(Names(*Again), Expected);
    // Searching the raw text shows that no trace of the names remains, not merely that the parser
    // no longer finds them.
    EXPECT_EQ(Out.find("GPS"), std::string::npos);
}

TEST(XmpPacket, AnUnchangedPacketIsWrittenAsItWasRead)
{
    // Byte for byte where the writer quotes and escapes as the packet did: a
    // character reference is written as the character itself.
    const std::string In = Packet(Thumbnails);
    auto P = TXmpPacket::Parse(In);
    ASSERT_TRUE(P);
    const std::string Out = P->Write();
    EXPECT_EQ(Out.size(), In.size());
    const size_t Reference = In.find("&#xA;");
    ASSERT_NE(Reference, std::string::npos);
    // The reference has five characters and becomes one line break. The four saved go into the
    // padding, so the total size holds but the tails differ, and the comparison below stops at the
    // closing x:xmpmeta tag.
    const std::string Expected = In.substr(0, Reference) + "\n" + In.substr(Reference + 5);
    EXPECT_EQ(Out.substr(0, Out.find("</x:xmpmeta>")), Expected.substr(0, Expected.find("</x:xmpmeta>")));
}

TEST(XmpPacket, GrowsOnlyWhereThePaddingIsTooSmall)
{
    // Two spaces cannot take up the 49 extra bytes when the value grows from 1 to 50 characters,
    // so Write has to make the packet longer.
    const std::string In = Packet(R"(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:format="a"/>)", 2);
    auto P = TXmpPacket::Parse(In);
    ASSERT_TRUE(P);
    auto Format = P->Find("http://purl.org/dc/elements/1.1/", "format");
    ASSERT_TRUE(Format[0].SetText(std::string(50, 'b')));
    const std::string Out = P->Write();
    EXPECT_GT(Out.size(), In.size());
    auto Again = TXmpPacket::Parse(Out);
    ASSERT_TRUE(Again);
    EXPECT_EQ(Again->Find("http://purl.org/dc/elements/1.1/", "format")[0].Text(), std::string(50, 'b'));
}

TEST(XmpPacket, RefusesWhatIsNotAPacket)
{
    // This document is well-formed and has the proper root, so its depth is the only reason left
    // to refuse it.
    std::string Deep = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    for (int I = 0; I < 100; ++I)
        Deep += "<a>";
    for (int I = 0; I < 100; ++I)
        Deep += "</a>";
    Deep += "</rdf:RDF>";
    // Parse has to refuse bad XML as well as good XML without an rdf:RDF in the RDF namespace; the
    // prefix bound to urn:other does not count.
    const std::pair<const char*, std::string> Cases[] = {
        {"not XML", "GIF89a"},
        {"unclosed element", Packet("<rdf:Description>")},
        {"no rdf:RDF", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"},
        {"rdf:RDF under another namespace", "<rdf:RDF xmlns:rdf=\"urn:other\"/>"},
        {"nested 100 deep", Deep},
        {"empty", ""},
    };
    for (const auto& [Case, Xml] : Cases)
        EXPECT_FALSE(TXmpPacket::Parse(Xml)) << Case;
}

TEST(XmpPacket, LeavesADtdsOwnEntitiesUnexpanded)
{
    // The root is a bare rdf:RDF, without the xpacket lines or x:xmpmeta, and Parse accepts that.
    const std::string In = "<!DOCTYPE x [<!ENTITY big \"" + std::string(1000, 'A') +
                           "\">]><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>&big;</dc:format></rdf:Description></rdf:RDF>";
    auto P = TXmpPacket::Parse(In);
    ASSERT_TRUE(P);
    // The text stays the five characters of the reference instead of the 1000 the entity stands
    // for, so a document cannot swell through its own declarations.
    EXPECT_EQ(P->Find("http://purl.org/dc/elements/1.1/", "format")[0].Text(), "&big;");
}

} // namespace

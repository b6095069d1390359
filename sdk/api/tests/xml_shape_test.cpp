#include "api/DmdDocument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tinyxml.h>

#include "SidecarFiles.h"

namespace {

using DUROVAV::XmlShapeLimits;
using DUROVAV::XmlShapeWithin;

// Element depth of a parsed tree.
int TreeDepth(const TiXmlNode* node) {
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        deepest = std::max(deepest, TreeDepth(child));
    }
    return deepest + (node->ToElement() ? 1 : 0);
}

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

TEST(XmlShape, DepthLimit) {
    const XmlShapeLimits limits;
    EXPECT_TRUE(XmlShapeWithin(Nested(64).c_str(), limits));
    EXPECT_FALSE(XmlShapeWithin(Nested(65).c_str(), limits));
    // An empty element one level below the limit counts too.
    std::string text = Nested(64);
    text.insert(64 * 3, "<b/>");
    EXPECT_FALSE(XmlShapeWithin(text.c_str(), limits));
    // Closed elements give their depth back.
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += Nested(10);
    EXPECT_TRUE(XmlShapeWithin(("<r>" + wide + "</r>").c_str(), limits));
}

TEST(XmlShape, NodeAndAttributeLimits) {
    XmlShapeLimits limits;
    limits.maxNodes = 100;
    std::string many = "<r>";
    for (int i = 0; i < 98; ++i) many += "<e/>";
    EXPECT_TRUE(XmlShapeWithin((many + "</r>").c_str(), limits));
    EXPECT_FALSE(XmlShapeWithin((many + "<e/></r>").c_str(), limits));

    std::string attributes = "<r";
    for (int i = 0; i < 256; ++i) attributes += " a" + std::to_string(i) + "='v'";
    EXPECT_TRUE(XmlShapeWithin((attributes + "/>").c_str(), XmlShapeLimits{}));
    EXPECT_FALSE(XmlShapeWithin((attributes + " z='v'/>").c_str(), XmlShapeLimits{}));
}

TEST(XmlShape, SidecarAndCommonXmlPass) {
    EXPECT_TRUE(XmlShapeWithin(apitest::ReadText(apitest::GoldenPath()).c_str(), XmlShapeLimits{}));
    const char* texts[] = {
        "",
        "<?xml version='1.0' encoding=\"UTF-8\"?><!DOCTYPE x><!-- c --><r a='&amp;&#65;&#x41;&lt;'>t&gt;<![CDATA[<<]]></r>",
        "\xef\xbb\xbf<r>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82</r>",
        "<r></r >",
        "<r>&#;&#x;</r>",
    };
    for (const char* text : texts) EXPECT_TRUE(XmlShapeWithin(text, XmlShapeLimits{})) << text;
}

TEST(XmlShape, FormsTheParserMightReadAcrossMarkupAreRefused) {
    const char* texts[] = {
        "<r>&#x<a>x1;</r>",         // a hexadecimal entity whose digits run past markup
        "<r>&#<a>#1;</r>",          // the same in decimal
        "<r a='&#x<'>x;'/>",        // inside an attribute value
        "<r>\xe0</r>",              // a three-byte lead with no continuation
        "<r>\xc3<a></a></r>",       // a two-byte lead before markup
        "<r>\xf0\x9f\x99</r>",      // a four-byte sequence cut short
        "<r \xef\xbb\xbf a='1'/>",  // a byte-order mark where markup skips white space
        "<r a=1/>",                 // an unquoted attribute value
        "<r a/>",
    };
    for (const char* text : texts) EXPECT_FALSE(XmlShapeWithin(text, XmlShapeLimits{})) << text;
}

// Whatever the check lets through, the parser nests no deeper than the limit. Mutations of a real
// sidecar file and hand-made tricky texts.
TEST(XmlShape, ParserStaysWithinTheDepthTheCheckAllows) {
    XmlShapeLimits limits;
    limits.maxDepth = 10;  // the sidecar file itself nests 9 deep
    auto check = [&](const std::string& text) {
        if (!XmlShapeWithin(text.c_str(), limits)) return;
        TiXmlDocument document;
        document.SetTabSize(0);
        document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        EXPECT_LE(TreeDepth(&document), 10) << text;
    };

    const char* tricky[] = {
        "<a><b><c><d><e><f>x</f></e></d></c></b></a>",
        "<a><?xml version='>'?><b><c><d><e><f/></e></d></c></b></a>",
        "<a><?xml foo='>'?><b><c><d><e><f><g/></f></e></d></c></b></a>",
        "<a><!-- </a></a> --><b><c><d><e><f><g/></f></e></d></c></b></a>",
        "<a><![CDATA[ </a> ]]><b><c><d><e><f><g/></f></e></d></c></b></a>",
        "<a><!x </a> ><b><c><d><e><f><g/></f></e></d></c></b></a>",
        "<a x='</a>'><b><c><d><e><f><g/></f></e></d></c></b></a>",
        "</a></a><a><b><c><d><e><f><g/></f></e></d></c></b></a>",
        "<a><b></a><c><d><e><f><g/></f></e></d></c></b>",
    };
    // Wrapped four deeper, each nests past the limit if its markup is read as elements.
    for (const char* text : tricky) check(std::string("<p><q><r><s>") + text + "</s></r></q></p>");

    const std::string base = apitest::ReadText(apitest::GoldenPath());
    const std::string alphabet = "<>/!?-[]'\"=&#x;aZ \n\xef\xbb\xbf\xc3\xa9";
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + int(next() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = size_t(next() % text.size());
            switch (next() % 3) {
            case 0: text[at] = alphabet[next() % alphabet.size()]; break;
            case 1: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
            default: text.erase(at, 1 + next() % 4); break;
            }
        }
        check(text);
    }
}

}  // namespace

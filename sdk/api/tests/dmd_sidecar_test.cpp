/*
 * Writes looks, HDR choices and user data into XML sidecar files and reads them back, comparing
 * both the loaded values and the text on disk. Each test works in its own temporary folder, on a
 * file made by the savers or written by hand. The savers edit an existing file in place of
 * starting anew, so much of the testing is about what must survive a save and which files must be
 * refused untouched. Loaded looks with extreme values also go through the decode request check,
 * which is where they are clamped or refused.
 */
#include "api/DmdSidecar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "SidecarFiles.h"
#include "TempFiles.h"
#include "api/DecodeRequest.h"
#include "api/DmdXml.h"

namespace {

using namespace D3UZIR;
using apitest::Count;
using apitest::ReadText;
using apitest::WriteText;

// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN of the same
// bits. One call thus covers the whole struct, including fields added later.
bool SameWords(const ImageProcessingSettings& a, const ImageProcessingSettings& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A sidecar file around the given content of the current look's "lookmodules".
std::string SidecarWithModules(const std::string& modules) {
    // The primary value and the look's id are both L1, which is the link the loaders follow to the
    // current look. The modules text goes in unescaped, so it must be well-formed XML itself.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
           "<!DOCTYPE DOZXIF>\n"
           "<sidecar version=\"2.0\" type=\"RSX\">\n"
           "  <looks>\n"
           "    <primary type=\"guid\" value=\"L1\" />\n"
           "    <looklist>\n"
           "      <look id=\"L1\"><lookmodules>" +
           modules +
           "</lookmodules></look>\n"
           "    </looklist>\n"
           "  </looks>\n"
           "</sidecar>\n";
}

std::string LookModule(const std::string& values) {
    return "<module name=\"V3AIPS\" order=\"0\">" + values + "</module>";
}

// Takes its name from hdrModuleName, the constant of the code under test, so the two cannot drift
// apart.
std::string HdrModule(const std::string& values) {
    return std::string("<module name=\"") + hdrModuleName + "\" order=\"1\" enabled=\"true\">" + values + "</module>";
}

// ----------------------------------------------------------------------------------------------
// The golden file: the layout of a saved look, and the look read back from it.

TEST(DmdGolden, SavedLookIsTheGoldenFile) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    ASSERT_TRUE(SaveDmdImageProcessingSettings(path.c_str(), apitest::GoldenLook()));
    const std::string text = ReadText(path);
    // The look's id is checked for its form only and then swapped for the golden one, after which
    // the rest of the file has to match byte for byte.
    EXPECT_TRUE(apitest::IsUuidText(apitest::PrimaryValue(text))) << apitest::PrimaryValue(text);
    EXPECT_EQ(apitest::WithGoldenUuid(text), ReadText(apitest::GoldenPath()));
    // The file holds nothing but itself, no temporary left behind.
    EXPECT_EQ(apitest::ListFolder(dir.Path().string()), "clip.DMD\n");
}

TEST(DmdGolden, GoldenFileReadsAsTheLook) {
    // Both fields are set before the load so that a loader which reset them, or wrote into them,
    // would be noticed. The expected look carries the same two values.
    ImageProcessingSettings read;
    read.ColorVersion = ColorVersion1;  // neither colour version nor detail is stored
    read.Detail = 1;
    ASSERT_TRUE(LoadDmdImageProcessingSettings(apitest::GoldenPath().c_str(), read));
    ImageProcessingSettings expected = apitest::GoldenLook();
    expected.ColorVersion = ColorVersion1;
    expected.Detail = 1;
    EXPECT_TRUE(SameWords(read, expected));
}

TEST(DmdValues, TextOfValueElements) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    ImageProcessingSettings look;
    // Floats are written with five decimals and integers with none, so -0.5 has to appear as
    // -0.50000. Counting to exactly 1 also catches an element written twice.
    look.Kelvin = 5600.0f;
    look.ISO = 800;
    look.Tint = -0.5f;
    ASSERT_TRUE(SaveDmdImageProcessingSettings(path.c_str(), look));
    const std::string text = ReadText(path);
    EXPECT_EQ(Count(text, "<kelvin type=\"float\" value=\"5600.00000\" />"), 1u);
    EXPECT_EQ(Count(text, "<iso type=\"int\" value=\"800\" />"), 1u);
    EXPECT_EQ(Count(text, "<tint type=\"float\" value=\"-0.50000\" />"), 1u);
}

// Leading blanks are skipped, reading stops at the first character that does not fit, and text
// without a number gives 0. Values too large end at the limit of the type: getInt turns
// 99999999999 into INT32_MAX. getSizeT answers within 32 bits and gives UINT32_MAX for "-1", which
// is why signed codes need getInt.
TEST(DmdValues, ReadingValueTexts) {
    EXPECT_EQ(getFloat("abc"), 0.0f);
    EXPECT_EQ(getFloat(" 12.5xyz"), 12.5f);
    EXPECT_EQ(getFloat("1e999"), FLT_MAX);
    EXPECT_EQ(getFloat("-1e999"), -FLT_MAX);
    EXPECT_EQ(getFloat(nullptr), 0.0f);
    EXPECT_EQ(getSizeT("abc"), 0u);
    EXPECT_EQ(getSizeT(" 42abc"), 42u);
    EXPECT_EQ(getSizeT("12.9"), 12u);
    EXPECT_EQ(getSizeT("99999999999"), UINT32_MAX);
    EXPECT_EQ(getSizeT("-1"), UINT32_MAX);
    EXPECT_EQ(getInt("-7"), -7);
    EXPECT_EQ(getInt("99999999999"), INT32_MAX);
    EXPECT_EQ(getInt("-99999999999"), INT32_MIN);
}

TEST(DmdValues, AbsentValuesLeaveTheLook) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    // Three kinds of absence are mixed here: elements that are missing, tint present but without a
    // value, and gain with just its green part. Each leaves the caller's number alone, so tint
    // stays 7.0 while kelvin and the green gain change.
    WriteText(path, SidecarWithModules(LookModule("<kelvin type=\"float\" value=\"3200.00000\" />"
                                                  "<tint type=\"float\" />"
                                                  "<gain><green type=\"float\" value=\"2.00000\" /></gain>")));
    ImageProcessingSettings look;
    look.Tint = 7.0f;
    ImageProcessingSettings expected = look;
    expected.Kelvin = 3200.0f;
    expected.GainGreen = 2.0f;
    ASSERT_TRUE(LoadDmdImageProcessingSettings(path.c_str(), look));
    EXPECT_TRUE(SameWords(look, expected));
}

// ----------------------------------------------------------------------------------------------
// Find-or-create: writers keep one of each element and what others wrote.

TEST(DmdFindOrCreate, SavingTwiceKeepsOneOfEach) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    ImageProcessingSettings first;
    ASSERT_TRUE(SaveDmdImageProcessingSettings(path.c_str(), first));
    // Remembered because the second save has to reuse this look. A new id would leave the first
    // look behind as a second entry.
    const std::string id = apitest::PrimaryValue(ReadText(path));

    // Differs from the first look, so the final comparison with the golden file shows that old
    // values were replaced and not merely kept.
    const ImageProcessingSettings second = apitest::GoldenLook();
    ASSERT_TRUE(SaveDmdImageProcessingSettings(path.c_str(), second));
    const std::string text = ReadText(path);
    EXPECT_EQ(apitest::PrimaryValue(text), id);
    EXPECT_EQ(Count(text, "<?xml"), 1u);
    EXPECT_EQ(Count(text, "<!DOCTYPE DOZXIF>"), 1u);
    EXPECT_EQ(Count(text, "<sidecar "), 1u);
    EXPECT_EQ(Count(text, "<primary "), 1u);
    EXPECT_EQ(Count(text, "<look "), 1u);
    EXPECT_EQ(Count(text, "<module name=\"V3AIPS\""), 1u);
    EXPECT_EQ(Count(text, "<kelvin "), 1u);
    // The second save gives the same file as a first save of that look.
    EXPECT_EQ(apitest::WithGoldenUuid(text), ReadText(apitest::GoldenPath()));
}

TEST(DmdFindOrCreate, ContentOfOthersSurvives) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    // The primary names L1, which has no look module yet, while L0 has one with ISO 50. A writer
    // that took the first look, or the first module of the right name, would change L0 instead.
    // The root's old version and its extra attribute show what is rewritten and what is kept.
    WriteText(path,
              "<!-- written elsewhere -->\n"
              "<sidecar version=\"1.0\" type=\"RSX\" owner=\"someone\">\n"
              "  <looks>\n"
              "    <primary type=\"guid\" value=\"L1\" />\n"
              "    <looklist>\n"
              "      <look id=\"L0\"><lookmodules><module name=\"V3AIPS\"><iso type=\"int\" value=\"50\" /></module>"
              "</lookmodules></look>\n"
              "      <look id=\"L1\"><lookmodules><module name=\"other\" order=\"5\" /></lookmodules></look>\n"
              "    </looklist>\n"
              "  </looks>\n"
              "  <extra>kept</extra>\n"
              "</sidecar>\n");
    ASSERT_TRUE(SaveDmdImageProcessingSettings(path.c_str(), apitest::GoldenLook()));
    // The root's version is raised to 2.0 in place, while owner, the foreign module and the extra
    // element stay as they were.
    const std::string text = ReadText(path);
    // The declaration and the document-type line are put first; the comment stays after them.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!DOCTYPE DOZXIF>\n"
                         "<!-- written elsewhere -->\n",
                         0),
              0u);
    EXPECT_EQ(Count(text, "<sidecar version=\"2.0\" type=\"RSX\" owner=\"someone\">"), 1u);
    EXPECT_EQ(Count(text, "<iso type=\"int\" value=\"50\" />"), 1u);
    EXPECT_EQ(Count(text, "<module name=\"other\" order=\"5\" />"), 1u);
    EXPECT_EQ(Count(text, "<extra>kept</extra>"), 1u);
    // Still two looks: the new module went into L1 and no third look was made.
    EXPECT_EQ(Count(text, "<look "), 2u);

    // ISO 800 is the value just saved; 50 would mean that the load had read L0.
    ImageProcessingSettings read;
    ASSERT_TRUE(LoadDmdImageProcessingSettings(path.c_str(), read));
    EXPECT_EQ(read.ISO, 800);
}

TEST(DmdFindOrCreate, PrimaryNamingAMissingLook) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    // The primary points to an id that no look carries. Loading fails rather than falling back to
    // the look that does exist, and saving creates a look with the id the primary already names.
    WriteText(path,
              "<sidecar><looks><primary type=\"guid\" value=\"wanted\" /><looklist><look id=\"other\" />"
              "</looklist></looks></sidecar>");
    ImageProcessingSettings look;
    EXPECT_FALSE(LoadDmdImageProcessingSettings(path.c_str(), look));
    look.ISO = 1600;
    ASSERT_TRUE(SaveDmdImageProcessingSettings(path.c_str(), look));
    const std::string text = ReadText(path);
    // The new look has an open tag because it holds modules, while the other one is still empty
    // and closed in place.
    EXPECT_EQ(Count(text, "<look id=\"wanted\">"), 1u);
    EXPECT_EQ(Count(text, "<look id=\"other\" />"), 1u);
    ImageProcessingSettings read;
    ASSERT_TRUE(LoadDmdImageProcessingSettings(path.c_str(), read));
    EXPECT_EQ(read.ISO, 1600);
}

TEST(DmdFindOrCreate, ReadersNeedTheWholePath) {
    // The texts break the path one step further each time: wrong root, no looks, primary without a
    // value, no look list, no modules, and a module whose name differs in case. In the third, the
    // empty id of the look must not match the missing primary value.
    const char* broken[] = {
        "<other />",
        "<sidecar />",
        "<sidecar><looks><primary type=\"guid\" /><looklist><look id=\"\" /></looklist></looks></sidecar>",
        "<sidecar><looks><primary value=\"L1\" /></looks></sidecar>",
        "<sidecar><looks><primary value=\"L1\" /><looklist><look id=\"L1\" /></looklist></looks></sidecar>",
        "<sidecar><looks><primary value=\"L1\" /><looklist><look id=\"L1\"><lookmodules>"
        "<module name=\"v3aips\" /></lookmodules></look></looklist></looks></sidecar>",
    };
    v3atest::TempDir dir;
    for (const char* text : broken) {
        const std::string path = dir.File("clip.DMD");
        WriteText(path, text);
        ImageProcessingSettings look;
        // A marker value: a failed load must not have written anything into the look.
        look.Kelvin = 1234.0f;
        EXPECT_FALSE(LoadDmdImageProcessingSettings(path.c_str(), look)) << text;
        EXPECT_EQ(look.Kelvin, 1234.0f);
        HdrProcessingSettings hdr;
        // -2 says that no choice could be read, which sets it apart from the blend (-1) and the
        // two frame choices (0 and 1).
        EXPECT_EQ(LoadDmdHdrProcessingSettings(path.c_str(), hdr), -2) << text;
    }
}

// ----------------------------------------------------------------------------------------------
// HDRx choice.

TEST(DmdHdr, SaveAndLoad) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");

    HdrProcessingSettings blend;
    blend.BlendType = HDRx_MAGIC_MOTION;
    blend.Bias = 0.25f;
    // The last argument is the choice: -1 stores the blend type and bias, while 0 and 1 store a
    // single frame.
    ASSERT_TRUE(SaveDmdHdrProcessingSettings(path.c_str(), blend, -1));
    std::string text = ReadText(path);
    EXPECT_EQ(Count(text, "<blend_type type=\"string\" value=\"Ruzoz Idaruv\" />"), 1u);
    EXPECT_EQ(Count(text, "<blend_bias type=\"float\" value=\"0.25000\" />"), 1u);
    // The look module is created, empty, before the HDRx module.
    EXPECT_LT(text.find("<module name=\"V3AIPS\" order=\"0\" />"), text.find(hdrModuleName));

    HdrProcessingSettings read;
    EXPECT_EQ(LoadDmdHdrProcessingSettings(path.c_str(), read), -1);
    EXPECT_EQ(read.BlendType, uint32_t(HDRx_MAGIC_MOTION));
    EXPECT_EQ(read.Bias, 0.25f);

    // With a frame choice the blend settings are not handed back: Bias keeps the caller's 0.5,
    // although 0.25 is still in the file.
    ASSERT_TRUE(SaveDmdHdrProcessingSettings(path.c_str(), blend, 1));
    HdrProcessingSettings untouched;
    untouched.Bias = 0.5f;
    EXPECT_EQ(LoadDmdHdrProcessingSettings(path.c_str(), untouched), 1);
    EXPECT_EQ(untouched.Bias, 0.5f);
    EXPECT_EQ(untouched.BlendType, uint32_t(HDRx_SIMPLE_BLEND));

    ASSERT_TRUE(SaveDmdHdrProcessingSettings(path.c_str(), blend, 0));
    EXPECT_EQ(LoadDmdHdrProcessingSettings(path.c_str(), untouched), 0);
    text = ReadText(path);
    // Values not rewritten stay.
    EXPECT_EQ(Count(text, "<blend_bias type=\"float\" value=\"0.25000\" />"), 1u);
    // Three kinds of choice have used the same module and the same blend_type element, so neither
    // may appear twice.
    EXPECT_EQ(Count(text, hdrModuleName), 1u);
    EXPECT_EQ(Count(text, "<blend_type "), 1u);

    HdrProcessingSettings simple;
    simple.Bias = -1.0f;
    // -3 is stored as a blend too, so it reads back as -1.
    ASSERT_TRUE(SaveDmdHdrProcessingSettings(path.c_str(), simple, -3));
    EXPECT_EQ(LoadDmdHdrProcessingSettings(path.c_str(), read), -1);
    EXPECT_EQ(read.BlendType, uint32_t(HDRx_SIMPLE_BLEND));
    EXPECT_EQ(read.Bias, -1.0f);
}

TEST(DmdHdr, StoredChoicesAsRead) {
    // blendType and bias are the values expected after the load. 0 and 9.0 are what the test puts
    // there beforehand, so they mean that the loader left the field alone.
    struct Case {
        const char* values;
        int answer;
        uint32_t blendType;
        float bias;
    };
    // An unknown type such as "fancy" counts as a simple blend if blend_enabled is exactly "true";
    // "TRUE" or no such element gives -2. A bias without a type still answers -1, and an
    // unreadable bias becomes 0. Even a module without values answers -1, unlike a missing module.
    const Case cases[] = {
        {"<blend_type type=\"string\" value=\"Ruzoz Idaruv\" /><blend_bias type=\"float\" value=\"0.25000\" />", -1,
         HDRx_MAGIC_MOTION, 0.25f},
        {"<blend_type type=\"string\" value=\"HDRx\" />", -1, HDRx_SIMPLE_BLEND, 9.0f},
        {"<blend_type type=\"string\" value=\"fancy\" /><blend_enabled type=\"string\" value=\"true\" />", -1,
         HDRx_SIMPLE_BLEND, 9.0f},
        {"<blend_type type=\"string\" value=\"fancy\" /><blend_enabled type=\"string\" value=\"TRUE\" />", -2, 0, 9.0f},
        {"<blend_type type=\"string\" value=\"fancy\" />", -2, 0, 9.0f},
        {"<blend_bias type=\"float\" value=\"-0.75\" />", -1, 0, -0.75f},
        {"<blend_type type=\"string\" /><blend_bias type=\"float\" value=\"xyz\" />", -1, 0, 0.0f},
        {"<blend_type type=\"string\" value=\"A Frame\" />", 0, 0, 9.0f},
        {"<blend_type type=\"string\" value=\"X Frame\" />", 1, 0, 9.0f},
        {"", -1, 0, 9.0f},
    };
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    for (const Case& c : cases) {
        // The look module is there but empty, so the HDR module alone decides the answer.
        WriteText(path, SidecarWithModules(LookModule("") + HdrModule(c.values)));
        HdrProcessingSettings read;
        read.BlendType = 0;
        read.Bias = 9.0f;
        EXPECT_EQ(LoadDmdHdrProcessingSettings(path.c_str(), read), c.answer) << c.values;
        EXPECT_EQ(read.BlendType, c.blendType) << c.values;
        EXPECT_EQ(read.Bias, c.bias) << c.values;
    }
}

// ----------------------------------------------------------------------------------------------
// User data.

TEST(DmdUserData, SavedTwiceKeepsOneEntryAndOtherKeys) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    // A second key is stored first, to show that replacing the XMP entry later does not touch its
    // neighbour.
    ASSERT_TRUE(SaveDmdUserData(path.c_str(), "notes", "keep me"));
    ASSERT_TRUE(SaveDmdUserData(path.c_str(), "XMP", "<x:xmpmeta>first</x:xmpmeta>"));
    ASSERT_TRUE(SaveDmdUserData(path.c_str(), "XMP", "<x:xmpmeta>second</x:xmpmeta>"));
    const std::string text = ReadText(path);
    EXPECT_EQ(Count(text, "<userinfo name=\"XMP\">"), 1u);
    EXPECT_EQ(Count(text, "<clipuserinfo>"), 1u);
    // The text is stored as base64: the 7 bytes of "keep me" give 12 characters, the last two of
    // them padding.
    EXPECT_EQ(Count(text, "<userinfo name=\"notes\">a2VlcCBtZQ==</userinfo>"), 1u);

    std::string read;
    ASSERT_TRUE(LoadDmdUserData(path.c_str(), "XMP", read));
    EXPECT_EQ(read, "<x:xmpmeta>second</x:xmpmeta>");
    ASSERT_TRUE(LoadDmdUserData(path.c_str(), "notes", read));
    EXPECT_EQ(read, "keep me");

    // A missing key and a null key both fail without clearing the caller's string.
    read = "untouched";
    EXPECT_FALSE(LoadDmdUserData(path.c_str(), "missing", read));
    EXPECT_FALSE(LoadDmdUserData(path.c_str(), nullptr, read));
    EXPECT_EQ(read, "untouched");
    EXPECT_FALSE(SaveDmdUserData(path.c_str(), nullptr, "x"));
    EXPECT_FALSE(SaveDmdUserData(path.c_str(), "XMP", nullptr));
    // Saves with a null key or a null text are refused before the file changes, so it still
    // matches the text read earlier.
    EXPECT_EQ(ReadText(path), text);
}

TEST(DmdUserData, EveryByteValueRoundTrips) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    std::string bytes;
    // Starts at 1 because the text is passed as a C string, which a zero byte would end. Bytes
    // from 128 up are not valid UTF-8 in this sequence; base64 is what lets them live in an XML
    // file.
    for (int i = 1; i < 256; ++i) bytes += char(i);
    ASSERT_TRUE(SaveDmdUserData(path.c_str(), "blob", bytes.c_str()));
    std::string read;
    ASSERT_TRUE(LoadDmdUserData(path.c_str(), "blob", read));
    EXPECT_EQ(read, bytes);
}

TEST(DmdUserData, EntryWithoutTextIsPassedOver) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    // The first XMP entry has a child element but no text of its own. The search has to go on to
    // the second entry of that name instead of failing at the first.
    WriteText(path,
              "<sidecar><clipuserinfo><userinfolist>"
              "<userinfo name=\"XMP\"><b /></userinfo>"
              "<userinfo name=\"XMP\">Zm9v</userinfo>"
              "</userinfolist></clipuserinfo></sidecar>");
    std::string read;
    ASSERT_TRUE(LoadDmdUserData(path.c_str(), "XMP", read));
    EXPECT_EQ(read, "foo");
}

// ----------------------------------------------------------------------------------------------
// Hostile and damaged sidecars.

// Files that exist but cannot be used: every reader fails and leaves its output, every writer refuses
// and leaves the file as it was.
TEST(DmdHostile, UnusableFilesAreNeverRewritten) {
    const std::string golden = ReadText(apitest::GoldenPath());
    // The tags are never closed, so the nesting goes 5000 levels deep before the text ends.
    std::string deep = "<sidecar>";
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    // The names a0 to a999 differ and the element is closed, so the number of attributes is the
    // one unusual thing about this file.
    std::string attributes = "<sidecar";
    for (int i = 0; i < 1000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    attributes += " />";
    // The binary case gives its length, 5, because its first byte is zero and a plain C string
    // would end there. In the broken UTF-8 case, 0xe0 opens a three-byte character, but a tag
    // follows. Each name also becomes a file name, so the names must differ.
    const std::pair<std::string, std::string> cases[] = {
        {"truncated", golden.substr(0, golden.size() / 2)},
        {"truncated_in_a_tag", golden.substr(0, golden.find("<kelvin") + 10)},
        {"not_xml", "abc"},
        {"binary", std::string("\x00\x01\x02\xff\xfe", 5)},
        {"unclosed", "<sidecar><looks>"},
        {"mismatched_end_tag", "<sidecar><looks></sidecar></looks>"},
        {"deep_nesting", deep},
        {"many_attributes", attributes},
        {"entity_across_markup", "<sidecar>&#x<a>x1;</sidecar>"},
        {"broken_utf8", "<sidecar>\xe0</sidecar>"},
        {"byte_order_mark_in_a_tag", "<sidecar \xef\xbb\xbfversion=\"2.0\" />"},
    };
    v3atest::TempDir dir;
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name + ".DMD");
        WriteText(path, content);

        ImageProcessingSettings look;
        look.Kelvin = 4321.0f;
        EXPECT_FALSE(LoadDmdImageProcessingSettings(path.c_str(), look));
        EXPECT_EQ(look.Kelvin, 4321.0f);
        HdrProcessingSettings hdr;
        // Each output holds a marker before the call, so a loader that writes something and then
        // fails is caught.
        hdr.Bias = 0.5f;
        EXPECT_EQ(LoadDmdHdrProcessingSettings(path.c_str(), hdr), -2);
        EXPECT_EQ(hdr.Bias, 0.5f);
        std::string xmp = "untouched";
        EXPECT_FALSE(LoadDmdUserData(path.c_str(), "XMP", xmp));
        EXPECT_EQ(xmp, "untouched");

        // The savers must not treat an unreadable file as an empty one: starting afresh would
        // destroy what the user had.
        EXPECT_FALSE(SaveDmdImageProcessingSettings(path.c_str(), look));
        EXPECT_FALSE(SaveDmdHdrProcessingSettings(path.c_str(), hdr, -1));
        EXPECT_FALSE(SaveDmdUserData(path.c_str(), "XMP", "text"));
        EXPECT_EQ(ReadText(path), content);
    }
    // One entry per case means that the refused saves left no temporary file. std::ssize is
    // signed, as is the result of std::distance.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), std::ssize(cases));
}

// Files the XML library parses only up to a point, without an error: what it leaves out would be lost
// by a save, so the writers refuse them; the readers see what was parsed.
TEST(DmdHostile, FilesParsedOnlyInPartAreNeverRewritten) {
    const std::string golden = ReadText(apitest::GoldenPath());
    const size_t root = golden.find("<sidecar");
    // The root's position splits the text below, so a golden file without it must stop the test
    // before substr is called.
    ASSERT_NE(root, std::string::npos);
    std::string subset = golden;
    // 17 is the length of the document-type line being replaced, from its opening bracket to its
    // closing one.
    subset.replace(subset.find("<!DOCTYPE DOZXIF>"), 17, "<!DOCTYPE DOZXIF [ <!ELEMENT sidecar ANY> ]>");
    struct Case {
        const char* name;
        std::string content;
        // Tells whether the look can still be loaded. Text after the root comes too late to hide
        // it, while the other two cases stop the parse before the root.
        bool lookRead;
    };
    const Case cases[] = {
        {"doctype_with_internal_subset", subset, false},
        {"text_before_the_root", golden.substr(0, root) + "note\n" + golden.substr(root), false},
        {"text_after_the_root", golden + "note\n", true},
    };
    v3atest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".DMD");
        WriteText(path, c.content);

        ImageProcessingSettings look;
        look.Kelvin = 1.0f;
        EXPECT_EQ(LoadDmdImageProcessingSettings(path.c_str(), look), c.lookRead);
        // After a successful load Kelvin is that of the golden look; otherwise it is still the 1.0
        // set above.
        EXPECT_EQ(look.Kelvin, c.lookRead ? apitest::GoldenLook().Kelvin : 1.0f);

        EXPECT_FALSE(SaveDmdImageProcessingSettings(path.c_str(), apitest::GoldenLook()));
        EXPECT_FALSE(SaveDmdHdrProcessingSettings(path.c_str(), HdrProcessingSettings(), -1));
        EXPECT_FALSE(SaveDmdUserData(path.c_str(), "XMP", "text"));
        EXPECT_EQ(ReadText(path), c.content);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), std::ssize(cases));
}

TEST(DmdHostile, TooLargeAndNotRegularFiles) {
    v3atest::TempDir dir;
    const std::string large = dir.File("large.DMD");
    {
        std::string content = ReadText(apitest::GoldenPath());
        // 17 << 20 is 17825792 bytes. White space there is legal XML, so the size is the one
        // reason left to refuse the file.
        content += std::string(17u << 20, ' ');  // white space after the root, past the size limit
        WriteText(large, content);
    }
    const std::string folder = dir.File("folder.DMD");
    std::filesystem::create_directory(folder);
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened
    // it like a plain file would hang this test rather than fail it.
    const std::string fifo = dir.File("fifo.DMD");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& path : {large, folder, fifo}) {
        SCOPED_TRACE(path);
        ImageProcessingSettings look;
        EXPECT_FALSE(LoadDmdImageProcessingSettings(path.c_str(), look));
        EXPECT_FALSE(SaveDmdImageProcessingSettings(path.c_str(), look));
    }
    EXPECT_EQ(std::filesystem::file_size(large), ReadText(apitest::GoldenPath()).size() + (17u << 20));
    // A save that renamed a new file over this path would have turned the FIFO into a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// The request check of a full-size decode of a 16 x 16 clip with the look.
DecodeResult CheckLook(ImageProcessingSettings& look) {
    // Only a few bytes back the declared size of 1024, which is enough as long as the call checks
    // the request and decodes nothing. The alignment is needed to pass the buffer check.
    alignas(16) static unsigned char buffer[16];
    VideoDecodeJob job;
    job.Mode = DECODE_FULL_RES_PREMIUM;
    job.PixelType = PixelType_8Bit_BGRA;
    job.OutputBuffer = buffer;
    // 16 pixels of 4 bytes give 64 row bytes, and 16 rows give 1024 bytes, exactly the minimum.
    // The look is thus the one thing that can fail.
    job.RowBytes = 64;
    job.OutputBufferSize = 64 * 16;
    // The look is passed by address, so the caller sees the clamped values after the call.
    job.ImageProcessing = &look;
    DUROVAV::OutputJob target;
    std::unique_ptr<DUROVAV::BufferImageOverride> slot;
    return CheckAndTransferSettings(job, 16, 16, ImageGammaDEDerove2, ImageColorZERidoza2, target, &slot,
                                    ColorVersion2);
}

// The four codes are read signed: texts that wrap to small codes when read unsigned keep their sign (or the
// nearest limit), and the request check, which compares them as unsigned, refuses them.
TEST(DmdHostile, CodesAreReadSigned) {
    struct Case {
        const char* element;
        const char* text;
        int32_t read;
    };
    // Read as unsigned 32-bit numbers, -4294967295 would wrap to 1 and -4294967293 to 3, both
    // codes that pass. 2147483648 is one above INT32_MAX and stops there instead of turning
    // negative.
    const Case cases[] = {
        {"sharpness", "-4294967295", INT32_MIN},
        {"sharpness", "-4294967293", INT32_MIN},
        {"sharpness", "-1", -1},
        {"sharpness", "2147483648", INT32_MAX},
        {"denoise", "-4294967295", INT32_MIN},
        {"denoise", "-4294967293", INT32_MIN},
        {"denoise", "-1", -1},
        {"denoise", "2147483648", INT32_MAX},
        {"colorspace", "-4294967295", INT32_MIN},
        {"gammaspace", "-4294967293", INT32_MIN},
    };
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.text);
        WriteText(path, SidecarWithModules(
                            LookModule("<" + std::string(c.element) + " type=\"int\" value=\"" + c.text + "\" />")));
        ImageProcessingSettings look;
        ASSERT_TRUE(LoadDmdImageProcessingSettings(path.c_str(), look));
        const std::string name = c.element;
        // Finds the field an element is stored in; sharpness goes to OLPFCompensation, not to
        // Detail.
        const int32_t word = name == "sharpness"    ? look.OLPFCompensation
                             : name == "denoise"    ? look.Denoise
                             : name == "colorspace" ? int32_t(look.ColorSpace)
                                                    : int32_t(look.GammaCurve);
        EXPECT_EQ(word, c.read);

        EXPECT_EQ(CheckLook(look), DSRequestInvalid);
    }
}

// Files that parse but hold values of the wrong type or out of range: the values are read as the
// text gives them, and the decode request check then clamps or refuses the look.
TEST(DmdHostile, WrongTypesAndHugeValues) {
    struct Case {
        const char* values;
        DecodeResult check;
    };
    // The type attributes are wrong on purpose, as with kelvin marked int: the field decides how
    // the text is read. 1e999 becomes the largest float and is then clamped, whereas a code
    // outside its range is refused, since no nearest valid code is chosen for it.
    const Case cases[] = {
        {"<kelvin type=\"int\" value=\"1e999\" /><tint type=\"string\" value=\"-1e999\" />", DSDecodeOK},
        {"<iso type=\"float\" value=\"99999999999\" />", DSDecodeOK},
        {"<iso type=\"int\" value=\"-5\" />", DSDecodeOK},
        {"<blacklevel type=\"int\" value=\"4294967295\" /><whitelevel value=\"-1\" />", DSDecodeOK},
        {"<saturation type=\"float\" value=\"nan\" /><contrast value=\"inf\" />", DSDecodeOK},
        {"<sharpness type=\"int\" value=\"-1\" />", DSRequestInvalid},
        {"<denoise type=\"float\" value=\"-2.5\" />", DSRequestInvalid},
        {"<sharpness type=\"int\" value=\"99999999999\" />", DSRequestInvalid},
        {"<gammaspace type=\"int\" value=\"-1\" />", DSRequestInvalid},
        {"<colorspace type=\"int\" value=\"99999999999\" />", DSRequestInvalid},
        {"<lumacurve><blackx value=\"5\" /><midx value=\"-3\" /></lumacurve>", DSDecodeOK},
    };
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        WriteText(path, SidecarWithModules(LookModule(c.values)));
        ImageProcessingSettings look;
        // Loading has to succeed in each case, because range checks are the task of the request
        // check and not of the loader.
        ASSERT_TRUE(LoadDmdImageProcessingSettings(path.c_str(), look));

        EXPECT_EQ(CheckLook(look), c.check);
        // The limits are tested only for requests that pass; a refused one may have stopped before
        // the clamp. A NaN would fail these comparisons too.
        if (c.check == DSDecodeOK) {
            // Clamped into the limits.
            EXPECT_GE(look.Kelvin, ImageProcessingLimits::KelvinMin);
            EXPECT_LE(look.Kelvin, ImageProcessingLimits::KelvinMax);
            EXPECT_GE(look.Tint, ImageProcessingLimits::TintMin);
            EXPECT_LE(look.CustomPDLogBlackPoint, ImageProcessingLimits::CustomPDLogBlackPointMax);
            EXPECT_LE(look.CustomPDLogWhitePoint, ImageProcessingLimits::CustomPDLogWhitePointMax);
            EXPECT_GE(look.ISO, ImageProcessingLimits::ISOList[0]);
            EXPECT_LE(look.LumaCurve.BlackX, 1.0f);
        }
    }
}

// ----------------------------------------------------------------------------------------------
// How files are written.

TEST(DmdWriting, EmptyFilesAreWritten) {
    v3atest::TempDir dir;
    // An empty file and one of white space count as a file not yet begun, unlike other text that
    // does not parse. The result has to equal a first save.
    for (const char* content : {"", " \n\t\r\n"}) {
        const std::string path = dir.File("clip.DMD");
        WriteText(path, content);
        ASSERT_TRUE(SaveDmdImageProcessingSettings(path.c_str(), apitest::GoldenLook()));
        EXPECT_EQ(apitest::WithGoldenUuid(ReadText(path)), ReadText(apitest::GoldenPath()));
    }
}

TEST(DmdWriting, PermissionsOfNewAndReplacedFiles) {
    v3atest::TempDir dir;
    const std::string created = dir.File("new.DMD");
    ASSERT_TRUE(SaveDmdUserData(created.c_str(), "XMP", "x"));
    struct stat st {};
    ASSERT_EQ(::stat(created.c_str(), &st), 0);
    // A new sidecar can be read and written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string replaced = dir.File("old.DMD");
    WriteText(replaced, "<sidecar />");
    // Set explicitly so that the starting mode does not depend on the umask. 0640 differs from the
    // 0600 of a new file, so a save that failed to carry the mode over to the replacement would
    // show.
    ASSERT_EQ(::chmod(replaced.c_str(), 0640), 0);
    ASSERT_TRUE(SaveDmdUserData(replaced.c_str(), "XMP", "x"));
    ASSERT_EQ(::stat(replaced.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(apitest::ListFolder(dir.Path().string()), "new.DMD\nold.DMD\n");
}

// A file that loads, but whose printed form would not read back, is not replaced: here a declaration
// value that swallowed the rest of the file would be printed without its quote.
TEST(DmdWriting, PrintedFileMustReadBack) {
    v3atest::TempDir dir;
    const std::string path = dir.File("clip.DMD");
    // The version value opens with a single quote and is followed by a double one, so it finds no
    // end and takes in the root element as well.
    const std::string content = "<?xml version='1.0\" ?>\n<sidecar/>\n";
    WriteText(path, content);
    EXPECT_FALSE(SaveDmdImageProcessingSettings(path.c_str(), apitest::GoldenLook()));
    EXPECT_FALSE(SaveDmdUserData(path.c_str(), "XMP", "text"));
    EXPECT_EQ(ReadText(path), content);
    EXPECT_EQ(apitest::ListFolder(dir.Path().string()), "clip.DMD\n");
}

TEST(DmdWriting, FailedSaveLeavesNothing) {
    v3atest::TempDir dir;
    // The folder does not exist and the save must not create it, which the empty listing at the
    // end confirms. A null path fails in the same quiet way for loading and saving.
    const std::string path = dir.File("missing-folder/clip.DMD");
    EXPECT_FALSE(SaveDmdImageProcessingSettings(path.c_str(), apitest::GoldenLook()));
    EXPECT_FALSE(SaveDmdImageProcessingSettings(nullptr, apitest::GoldenLook()));
    ImageProcessingSettings look;
    EXPECT_FALSE(LoadDmdImageProcessingSettings(nullptr, look));
    EXPECT_EQ(apitest::ListFolder(dir.Path().string()), "");
}

}  // namespace

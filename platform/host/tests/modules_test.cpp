/*
 * Checks how the host finds bundles on disk, reads their resources and identifiers, and answers
 * path questions. BundleFixture builds a real folder tree in a temporary directory; a test then
 * registers that folder under an identifier, or lets KLN::Module read the Identifier file itself.
 * Registration goes through moxcore::utility and lasts until UnregisterModule, so the test that
 * registers a bundle also removes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KLN/Module.h"
#include "KLN/PathUtils.h"
#include "TempFiles.h"
#include "moxcore/utility/Module.h"

namespace {

namespace fs = std::filesystem;
using moxcore::utility::AsciiToUTF16;
using moxcore::utility::UTF16String;

// A bundle folder with an identifier and a few resources.
struct BundleFixture {
    // Must stay declared before bundle, whose initializer calls dir.Path(); members are
    // initialized in the order of declaration.
    v3atest::TempDir dir;
    std::string bundle = (dir.Path() / "Test.bundle").string();

    // The folders have to exist before any file is written into them. The resources cover the
    // awkward kinds: one with a zero byte inside, an empty one, a folder with a file's name, a
    // file outside Resources and a symbolic link to a good resource.
    BundleFixture(const std::string& identifierText) {
        fs::create_directories(bundle + "/Contents/Resources");
        v3atest::WriteFile(bundle + "/Contents/Identifier",
                           v3atest::Bytes(identifierText.begin(), identifierText.end()));
        // The explicit length of 9 keeps the bytes after the embedded zero: 6 letters, the zero
        // and 2 braces. Without it the string would end at "dialog".
        Resource("TrevixSetup.plome", std::string("dialog\0{}", 9));
        Resource("Empty.xml", "");
        fs::create_directory(bundle + "/Contents/Resources/Folder.png");
        Resource("../Outside.png", "x");  // a file beside Resources/, not in it
        fs::create_symlink(bundle + "/Contents/Resources/TrevixSetup.plome", bundle + "/Contents/Resources/Link.plome");
    }
    void Resource(const std::string& name, const std::string& bytes) {
        v3atest::WriteFile(bundle + "/Contents/Resources/" + name, v3atest::Bytes(bytes.begin(), bytes.end()));
    }
};

TEST(Bundles, ResourcesAreReadByIdentifierNameAndType) {
    BundleFixture fixture("com.example.test.bundle\n");
    moxcore::utility::RegisterModule("com.example.test.bundle", fixture.bundle);
    moxcore::utility::OSModuleRef module = moxcore::utility::OS_GetCurrentModule("com.example.test.bundle");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(moxcore::utility::GetModuleBundlePath(module), fixture.bundle);

    struct Case {
        const char* name;
        const char* type;
        bool found;
        std::string bytes;
    };
    const Case cases[] = {
        {"TrevixSetup", "plome", true, std::string("dialog\0{}", 9)},
        {"Empty", "xml", true, ""},
        {"Missing", "plome", false, ""},
        {"TrevixSetup", "xml", false, ""},
        {"Folder", "png", false, ""},      // not a regular file
        {"Link", "plome", false, ""},      // links are not followed
        {"../Outside", "png", false, ""},  // a separator
        {"..", "png", false, ""},
        {"TrevixSetup", "", false, ""},
        {"", "plome", false, ""},
    };
    for (const Case& c : cases) {
        const int64_t reads = moxcore::utility::GetBinaryFromModuleReadCount();
        // The old content shows that a failed read empties the output, since the cases that are
        // not found expect no bytes.
        std::vector<char> out = {'o', 'l', 'd'};
        EXPECT_EQ(moxcore::utility::GetBinaryFromModule(module, AsciiToUTF16(c.name), AsciiToUTF16(c.type), out),
                  c.found)
            << c.name << "." << c.type;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.name << "." << c.type;
        // The counter goes up by one for each call with a module, found or not.
        EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads + 1);
    }
    UTF16String withNul = AsciiToUTF16("TrevixSetup");
    // A zero inside the name must make the read fail; cutting the name there would find
    // TrevixSetup.plome.
    withNul.push_back(0);
    std::vector<char> out;
    EXPECT_FALSE(moxcore::utility::GetBinaryFromModule(module, withNul, AsciiToUTF16("plome"), out));

    // A null module is not a read of any bundle.
    const int64_t reads = moxcore::utility::GetBinaryFromModuleReadCount();
    EXPECT_FALSE(
        moxcore::utility::GetBinaryFromModule(nullptr, AsciiToUTF16("TrevixSetup"), AsciiToUTF16("plome"), out));
    EXPECT_EQ(moxcore::utility::GetBinaryFromModuleReadCount(), reads);

    moxcore::utility::UnregisterModule("com.example.test.bundle");
    EXPECT_EQ(moxcore::utility::OS_GetCurrentModule("com.example.test.bundle"), nullptr);
    EXPECT_EQ(moxcore::utility::OS_GetCurrentModule("com.example.other"), nullptr);
    EXPECT_EQ(moxcore::utility::OS_GetCurrentModule(nullptr), nullptr);
}

// The identifier is the first line of the file with surrounding blanks and the line end removed,
// so "  com.example.b \r\nsecond line\n" gives "com.example.b". An empty first line or a text of
// 1025 characters gives an empty identifier, and then Create returns null instead of a module
// without a name.
TEST(Bundles, ModuleTakesTheIdentifierFile) {
    struct Case {
        std::string text;
        std::string identifier;
    };
    const Case cases[] = {
        {"com.example.a\n", "com.example.a"},
        {"  com.example.b \r\nsecond line\n", "com.example.b"},
        {"\n", ""},
        {std::string(1025, 'x'), ""},
    };
    for (const Case& c : cases) {
        BundleFixture fixture(c.text);
        EXPECT_EQ(KLN::ReadBundleIdentifier(fixture.bundle), c.identifier);
        KLN::ObjectPtr<KLN::Module> module = KLN::Module::Create(fixture.bundle);
        if (c.identifier.empty()) {
            EXPECT_EQ(module, nullptr);
        } else {
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module->GetIdentifier(), c.identifier);
            EXPECT_EQ(module->GetPath(), fixture.bundle);
        }
    }
    EXPECT_EQ(KLN::Module::Create("/nonexistent/folder"), nullptr);
}

TEST(Bundles, TheMainBundleIsAboveTheExecutablesFolder) {
    // Linux keeps the path of the running program behind this link. For a program at /app/bin/test
    // the bundle is /app and the frameworks folder is /app/Frameworks.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(moxcore::utility::GetMainBundlePath(), exe.parent_path().parent_path().string());
    EXPECT_EQ(moxcore::utility::GetPrivateFrameworksPath(), (exe.parent_path().parent_path() / "Frameworks").string());
}

// Files and folders both count as existing, while a missing name and an empty path do not.
TEST(PathUtils, ExistsOnDisk) {
    v3atest::TempDir dir;
    const std::string file = dir.Write("clip.v3a", {1});
    EXPECT_TRUE(KLN::PathUtils::ExistsOnDisk(AsciiToUTF16(file.c_str())));
    EXPECT_TRUE(KLN::PathUtils::ExistsOnDisk(AsciiToUTF16(dir.Path().string().c_str())));
    EXPECT_FALSE(KLN::PathUtils::ExistsOnDisk(AsciiToUTF16(dir.File("missing").c_str())));
    EXPECT_FALSE(KLN::PathUtils::ExistsOnDisk(UTF16String()));
    UTF16String unpaired = AsciiToUTF16(file.c_str());
    // A lone surrogate has no UTF-8 form, so the path cannot be converted and the answer is false,
    // although the part before it names a real file.
    unpaired.push_back(0xD800);
    EXPECT_FALSE(KLN::PathUtils::ExistsOnDisk(unpaired));
}

}  // namespace

// The real plug-in through the host: the selector table, start-up and shut-down.

#include <signal.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "DOZImport.h"
#include "ImporterFixtures.h"
#include "moxcore/utility/Module.h"

namespace {

using Entry = PluginTest;

// A buffer of sentinel bytes that a selector must leave alone.
struct Untouched {
    std::array<unsigned char, 1024> bytes;
    Untouched() { bytes.fill(0x6B); }
    intptr_t Address() { return reinterpret_cast<intptr_t>(bytes.data()); }
    bool Intact() const {
        for (const unsigned char byte : bytes) {
            if (byte != 0x6B) return false;
        }
        return true;
    }
};

// No start-up is sent first, so these answers cannot depend on one. Four selectors have answers of
// their own: 36 gives 101, 40 gives 14, 41 gives 15 and 43 gives 20. The others, among them
// negative numbers and both ends of the 32-bit range, give 3.
TEST_F(Entry, FixedAnswersAndUnlistedSelectorsTouchNothing) {
    struct Case {
        int32_t selector;
        int32_t answer;
    };
    const Case cases[] = {
        {36, 101}, {40, 14}, {41, 15}, {43, 20}, {2, 3},  {-1, 3}, {INT32_MIN, 3}, {3, 3},
        {13, 3},   {26, 3},  {42, 3},  {44, 3},  {48, 3}, {53, 3}, {57, 3},        {INT32_MAX, 3},
    };
    for (const Case& c : cases) {
        Untouched first, second;
        EXPECT_EQ(plugin->Call(c.selector, first.Address(), second.Address()), c.answer) << c.selector;
        EXPECT_TRUE(first.Intact() && second.Intact()) << c.selector;
    }
    // Quiet and close without a clip record, and without a decode queue.
    EXPECT_EQ(plugin->Call(imQuietFile, 0, 0), imNoErr);
    EXPECT_EQ(plugin->Call(imCloseFile, 0, 0), imNoErr);
    // None of the calls above, quiet and close included, may have asked the host for a suite.
    EXPECT_TRUE(host.SuiteUses().empty());
}

TEST_F(Entry, StartUpWritesExactlyTheInfoWordsAndShutDownReleasesAll) {
    // Signal handling belongs to the whole process, so SIGPIPE could already be ignored before
    // this test. Putting the default back first means that the SIG_IGN found later was set by the
    // start-up under test.
    struct sigaction reset {};
    reset.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &reset, nullptr);

    imImportInfoRec info;
    // A recognisable fill is needed because many of the words are written as 0; in a zeroed record
    // those could not be told from words left alone.
    std::fill(std::begin(info.words), std::end(info.words), 0x12345678);
    ASSERT_EQ(plugin->Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
    // Pairs of byte offset and expected value. Offsets 0, 4, 76, 84 and 92 are absent and must
    // keep the fill. Offset 52, for example, is word 13 and must hold 10.
    const std::vector<std::pair<int, int32_t>> written = {
        {8, 1},  {12, 1},  {16, 0}, {20, 0}, {24, 0}, {28, 0}, {32, 0}, {36, 1}, {40, 1}, {44, 0},
        {48, 0}, {52, 10}, {56, 0}, {60, 0}, {64, 0}, {68, 0}, {72, 0}, {80, 1}, {88, 1}};
    for (int offset = 0; offset < 96; offset += 4) {
        int32_t want = 0x12345678;
        for (const auto& [at, value] : written) {
            if (at == offset) want = value;
        }
        EXPECT_EQ(info.words[offset / 4], want) << "offset " << offset;
    }
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    // The decode queue registered with threaded work, so the host refuses to unload.
    EXPECT_EQ(host.Registrations(), 1);
    expectMisuse = true;
    EXPECT_FALSE(plugin->Unload());

    ASSERT_EQ(plugin->Call(imShutdown), imNoErr);
    EXPECT_EQ(host.Registrations(), 0);
    EXPECT_EQ(host.SuitesHeld(), 0);
    // One start-up and one shut-down must leave every used suite acquired once and released once.
    // The separate check of the threaded-work suite below makes sure that the list was not simply
    // empty.
    for (const velstra::SuiteUse& use : host.SuiteUses()) {
        EXPECT_EQ(use.acquired, 1) << use.name;
        EXPECT_EQ(use.released, 1) << use.name;
    }
    EXPECT_EQ(host.SuiteUseOf(kVelsThreadedWorkSuite, 2).acquired, 1);
}

TEST_F(Entry, FormatsAndPixelFormatsUpTo301) {
    imIndFormatRec format;
    // The fill shows which fields a call writes, here and again for the refused indexes below.
    std::memset(&format, 0x55, sizeof format);
    ASSERT_EQ(plugin->Call(imGetIndFormat, 0, reinterpret_cast<intptr_t>(&format)), imNoErr);
    EXPECT_EQ(format.fileType, 0x56334120u);  // 'V3A '
    EXPECT_EQ(format.flags, 0xE008u);
    EXPECT_EQ(format.reserved8, 0);
    EXPECT_EQ(format.reserved760, 0);
    EXPECT_STREQ(format.formatName, "DOZ V3A Raw File");
    EXPECT_STREQ(format.formatShortName, "DOZ V3A Raw File");
    EXPECT_STREQ(format.extensions, "v3a");

    // 2^32 is in the list because its low 32 bits are 0: an index narrowed to 32 bits would pass
    // for the valid index 0.
    for (const intptr_t index : {intptr_t{1}, intptr_t{-1}, intptr_t{1} << 32, intptr_t{INT_MAX}}) {
        std::memset(&format, 0x55, sizeof format);
        EXPECT_EQ(plugin->Call(imGetIndFormat, index, reinterpret_cast<intptr_t>(&format)), imBadFormatIndex);
        // A refused index still gets the flags and the two reserved fields written, but with
        // 0xE000 in place of the 0xE008 of the real format. File type and name keep their fill.
        EXPECT_EQ(format.flags, 0xE000u);
        EXPECT_EQ(format.reserved8, 0);
        EXPECT_EQ(format.reserved760, 0);
        EXPECT_EQ(format.fileType, 0x55555555u) << "written for index " << index;
        EXPECT_EQ(format.formatName[0], 0x55);
    }

    const SxPixelFormat codes[] = {kSxPixelFormat_BGRX_32f, kSxPixelFormat_BGRX_8u};
    // Indexes 0 and 1 give the float and then the 8-bit format. Index 2 ends the enumeration and
    // must leave the record as it was.
    for (intptr_t index = 0; index < 3; ++index) {
        imIndPixelFormatRec pixel{0x55, 0x55555555u};
        const int32_t answer = plugin->Call(imGetIndPixelFormat, index, reinterpret_cast<intptr_t>(&pixel));
        if (index < 2) {
            EXPECT_EQ(answer, imNoErr);
            EXPECT_EQ(pixel.outPixelFormat, codes[index]);
        } else {
            EXPECT_EQ(answer, imBadFormatIndex);
            EXPECT_EQ(pixel.outPixelFormat, 0x55555555u);
        }
        EXPECT_EQ(pixel.reserved0, 0x55);
    }
    char bytes[4];
    // Reads the codes as bytes in memory order: the two formats differ only in the case of their
    // first two letters.
    std::memcpy(bytes, &codes[0], 4);
    EXPECT_EQ(std::string(bytes, 4), "BGrx");
    std::memcpy(bytes, &codes[1], 4);
    EXPECT_EQ(std::string(bytes, 4), "bgrx");
}

// Start-up and shut-down sequences, each ending with nothing held.
TEST_F(Entry, StartUpAndShutDownSequences) {
    struct Case {
        const char* name;
        std::vector<int32_t> selectors;
        bool reload;  // unload and load again between the halves
        // How often the threaded-work suite must be acquired, and released as often. A second
        // start-up without a shut-down between acquires nothing more, so 0,0,1,1 expects 1, while
        // 0,1,0,1 expects 2. A shut-down without a start-up before it does nothing and still
        // answers without an error.
        int64_t acquisitions;
    };
    const Case cases[] = {
        {"0,1,0,1", {0, 1, 0, 1}, false, 2}, {"0,1 | 0,1", {0, 1, 0, 1}, true, 2}, {"0,0,1,1", {0, 0, 1, 1}, false, 1},
        {"1 alone", {1}, false, 0},          {"1,0,1", {1, 0, 1}, false, 1},
    };
    for (const Case& c : cases) {
        // The use counts are compared per case, so those of the case before must be gone.
        host.Reset();
        for (size_t i = 0; i < c.selectors.size(); ++i) {
            // With four selectors this is reached at i == 2, after the first start-up and
            // shut-down. Nothing is registered at that point, so the host agrees to unload, and
            // the second half runs in a freshly loaded plug-in.
            if (c.reload && i == c.selectors.size() / 2) {
                ASSERT_TRUE(plugin->Unload()) << c.name;
                std::string error;
                plugin = velstra::Plugin::Load(DOZ_IMPORTER_BUNDLE, &error);
                ASSERT_TRUE(plugin) << error;
            }
            imImportInfoRec info{};
            const int32_t answer = plugin->Call(c.selectors[i], reinterpret_cast<intptr_t>(&info));
            EXPECT_EQ(answer, c.selectors[i] == 0 ? imStartupDone : imNoErr) << c.name;
        }
        EXPECT_EQ(host.Registrations(), 0) << c.name;
        EXPECT_EQ(host.SuitesHeld(), 0) << c.name;
        const velstra::SuiteUse work = host.SuiteUseOf(kVelsThreadedWorkSuite, 2);
        EXPECT_EQ(work.acquired, c.acquisitions) << c.name;
        EXPECT_EQ(work.released, c.acquisitions) << c.name;
        // front() would be invalid on an empty list, but gtest evaluates the streamed message only
        // when the check fails, that is, when there is an entry.
        EXPECT_TRUE(host.Misuse().empty()) << c.name << ": " << host.Misuse().front();
    }
}

TEST_F(Entry, WithoutThreadedWorkTheQueueRegistersNothing) {
    // The suite has to be withheld before the start-up, where the queue would register. The
    // start-up still succeeds without it, and the single refusal shows that the plug-in does not
    // ask again up to the end of the shut-down.
    host.WithholdSuite(kVelsThreadedWorkSuite, 2, true);
    imImportInfoRec info{};
    ASSERT_EQ(plugin->Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
    EXPECT_EQ(host.Registrations(), 0);
    EXPECT_EQ(plugin->Call(imShutdown), imNoErr);
    EXPECT_EQ(host.SuiteUseOf(kVelsThreadedWorkSuite, 2).refused, 1);
}

TEST_F(Entry, SelectorsFromManyThreads) {
    imImportInfoRec info{};
    ASSERT_EQ(plugin->Call(imStartup, reinterpret_cast<intptr_t>(&info)), imStartupDone);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Every thread uses records of its own; only the plug-in and the error counter are shared,
        // and the counter is atomic. Adding t to the index makes neighbouring threads ask for
        // valid and invalid formats in opposite turns. Errors are counted here and checked once
        // after the join.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                imIndFormatRec format{};
                imIndPixelFormatRec pixel{};
                if (plugin->Call(imGetIndFormat, (i + t) % 2, reinterpret_cast<intptr_t>(&format)) !=
                    ((i + t) % 2 == 0 ? imNoErr : imBadFormatIndex)) {
                    ++wrong;
                }
                if (plugin->Call(imGetIndPixelFormat, i % 3, reinterpret_cast<intptr_t>(&pixel)) !=
                    (i % 3 < 2 ? imNoErr : imBadFormatIndex)) {
                    ++wrong;
                }
                if (plugin->Call(imQuietFile, 0, 0) != imNoErr || plugin->Call(43) != 20 ||
                    plugin->Call(1000 + t) != imUnsupported) {
                    ++wrong;
                }
            }
        });
    }
    // All threads must have finished before the count is read and before the shut-down, which
    // would otherwise run while selectors are still being called.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(plugin->Call(imShutdown), imNoErr);
}

TEST_F(Entry, TheBundleIsFoundByItsIdentifierWhileLoaded) {
    EXPECT_EQ(plugin->Identifier(), kDOZImporterBundleIdentifier);
    moxcore::utility::OSModuleRef module = moxcore::utility::OS_GetCurrentModule(kDOZImporterBundleIdentifier);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(moxcore::utility::GetModuleBundlePath(module), DOZ_IMPORTER_BUNDLE);
    // The lookup has to follow the loaded state: the identifier that gave a module a moment ago
    // must give null once the bundle is unloaded.
    ASSERT_TRUE(plugin->Unload());
    EXPECT_EQ(moxcore::utility::OS_GetCurrentModule(kDOZImporterBundleIdentifier), nullptr);
    plugin.reset();
}

TEST_F(Entry, XImportEntryIsTheOnlyExport) {
    // Lists the defined dynamic symbols of the library. The quotes keep a path with spaces in one
    // piece for the shell.
    const std::string command = "nm -D --defined-only '" + plugin->LibraryPath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> exported;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (kind != "A" && !name.empty()) exported.push_back(name);  // A: version names, not symbols
    }
    // A status other than 0 means that the command itself failed, in which case the collected
    // names say nothing about the library.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, std::vector<std::string>{"xImportEntry"});
}

}  // namespace

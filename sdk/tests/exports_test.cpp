// What the SDK's shared library shows the programs that load it: the public clip interface (namespace
// D3UZIR) and nothing else.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The defined dynamic symbols of a shared object, demangled, as `nm -D --defined-only -C` lists them.
std::vector<std::string> DynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only -C '" + library + "'";
    std::vector<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::istringstream fields(text);
        std::string address, kind;
        fields >> address >> kind;
        std::string name;
        std::getline(fields >> std::ws, name);
        if (kind != "A" && !name.empty()) names.push_back(name);  // A: version names, not symbols
    }
    if (pclose(pipe) != 0) names.clear();
    return names;
}

// A symbol of the public namespace: its functions and data, and the records the compiler makes for its
// classes.
bool Public(std::string_view name) {
    static constexpr std::string_view kForms[] = {
        "D3UZIR::",         "typeinfo for D3UZIR::",         "typeinfo name for D3UZIR::", "vtable for D3UZIR::",
        "VTT for D3UZIR::", "non-virtual thunk to D3UZIR::", "virtual thunk to D3UZIR::",
    };
    for (std::string_view form : kForms) {
        if (name.substr(0, form.size()) == form) return true;
    }
    return false;
}

bool Listed(const std::vector<std::string>& names, std::string_view start) {
    for (const std::string& name : names) {
        if (std::string_view(name).substr(0, start.size()) == start) return true;
    }
    return false;
}

TEST(SdkLibrary, ExportsThePublicInterfaceAndNothingElse) {
    const std::vector<std::string> names = DynamicSymbols(V3A_SDK_LIBRARY);
    ASSERT_FALSE(names.empty()) << "nm listed nothing for " << V3A_SDK_LIBRARY;

    std::vector<std::string> internal;
    for (const std::string& name : names) {
        if (!Public(name)) internal.push_back(name);
    }
    std::ostringstream shown;
    for (std::size_t i = 0; i < internal.size() && i < 40; ++i) shown << "\n  " << internal[i];
    EXPECT_TRUE(internal.empty()) << internal.size() << " symbols outside the public interface:" << shown.str();

    // Every kind of public declaration is still there: classes, free functions, data.
    for (std::string_view start :
         {"D3UZIR::Clip::Clip(", "D3UZIR::DozRuvoza::", "D3UZIR::ConformVersionSDK(", "D3UZIR::GetSdkConfiguration(",
          "D3UZIR::CONFIG_RUVOZA_MAX_CARDS", "D3UZIR::ImageProcessingSettings::", "D3UZIR::Info::"}) {
        EXPECT_TRUE(Listed(names, start)) << start << " is not exported";
    }
}

TEST(SdkLibrary, LoadsWithEveryReferenceBound) {
    void* handle = dlopen(V3A_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(dlclose(handle), 0);
}

}  // namespace

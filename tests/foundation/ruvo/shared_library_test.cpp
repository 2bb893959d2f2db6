// The loader on real plug-ins: exports are found and called, a missing one is null,
// two loads of one path are two handles that keep the library mapped until both
// are gone, symbols stay local unless asked otherwise, and anything that is not
// a loadable library gives null without a crash.
#include <ruvo/SharedLibrary.h>

#include <context/ISourceAccess.h>
#include <probe_source.h>
#include <support/process.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using RuvoSharedLibrary::ISharedLibrary;
using tarnel::test::isMapped;

namespace {

// Unloads on scope exit, so a failing assertion leaves nothing mapped for the next test.
struct Unloader {
  void operator()(ISharedLibrary* library) const { ISharedLibrary::Unload(library); }
};
using Handle = std::unique_ptr<ISharedLibrary, Unloader>;

Handle load(const std::string& path, bool globalSymbols = false) {
  return Handle(ISharedLibrary::Load(path, globalSymbols));
}

TEST(SharedLibraryTest, FindsAndCallsTheExports) {
  struct Case {
    const char* name;
    const char* path;
    bool hasFinalize;
  };
  const Case cases[] = {{"both exports", PROBE_PLUGIN_PATH, true},
                        {"no FinalizeSource", NO_FINALIZE_PLUGIN_PATH, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle library = load(c.path);
    ASSERT_NE(library, nullptr);

    auto create = reinterpret_cast<CreateSourceInstanceFn>(library->GetSymbol("CreateSourceInstance"));
    ASSERT_NE(create, nullptr);
    ContextFramework::ISourceAccess* source = create(nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->DropRef(), 0);

    auto finalize = reinterpret_cast<FinalizeSourceFn>(library->GetSymbol("FinalizeSource"));
    if (c.hasFinalize) {
      ASSERT_NE(finalize, nullptr);
      EXPECT_EQ(finalize(), 1);
    } else {
      EXPECT_EQ(finalize, nullptr);
    }
    EXPECT_EQ(library->GetSymbol("NoSuchExport"), nullptr);
    EXPECT_EQ(library->GetSymbol(""), nullptr);
  }
}

TEST(SharedLibraryTest, SamePathTwiceGivesTwoHandlesAndStaysMappedUntilBothAreUnloaded) {
  ASSERT_FALSE(isMapped(PROBE_PLUGIN_PATH)) << "an earlier test left the plug-in loaded";
  Handle first = load(PROBE_PLUGIN_PATH);
  Handle second = load(PROBE_PLUGIN_PATH);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  // Same library, so the same code and the same statistics behind both handles.
  void* finalizeAddress = second->GetSymbol("FinalizeSource");
  EXPECT_EQ(first->GetSymbol("FinalizeSource"), finalizeAddress);

  auto finalize = reinterpret_cast<FinalizeSourceFn>(finalizeAddress);
  auto stats = reinterpret_cast<ProbeGetStatsFn>(second->GetSymbol("ProbeGetStats"));
  ASSERT_NE(finalize, nullptr);
  ASSERT_NE(stats, nullptr);

  first.reset();
  EXPECT_TRUE(isMapped(PROBE_PLUGIN_PATH)) << "unloading one handle unmapped the other's library";
  EXPECT_EQ(finalize(), 1);  // still callable through the remaining handle
  ProbeStats counts{};
  stats(&counts);
  EXPECT_EQ(counts.finalized, 1);

  second.reset();
  EXPECT_FALSE(isMapped(PROBE_PLUGIN_PATH)) << "the last Unload left the library mapped";

  // A fresh load starts from fresh library state.
  Handle again = load(PROBE_PLUGIN_PATH);
  ASSERT_NE(again, nullptr);
  stats = reinterpret_cast<ProbeGetStatsFn>(again->GetSymbol("ProbeGetStats"));
  stats(&counts);
  EXPECT_EQ(counts.finalized, 0);
}

TEST(SharedLibraryTest, SymbolsStayLocalUnlessGlobalIsAsked) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "global" : "local");
    Handle library = load(PROBE_PLUGIN_PATH, global);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->GetSymbol("ProbeGetStats"), nullptr);
    // A plug-in's names must not leak into the process-wide namespace, where
    // the next plug-in's identical export names would resolve to them.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "ProbeGetStats") != nullptr, global);
  }
}

class SharedLibraryFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ruvo_loader_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    for (const std::string& file : m_files) std::remove(file.c_str());
    rmdir(m_dir.c_str());
  }
  std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = m_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    m_files.push_back(path);
    return path;
  }

  std::string m_dir;
  std::vector<std::string> m_files;
};

TEST_F(SharedLibraryFailureTest, AnythingButALoadableLibraryGivesNull) {
  std::ifstream real(PROBE_PLUGIN_PATH, std::ios::binary);
  const std::string elf((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
  ASSERT_GT(elf.size(), 256u);

  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"path that does not exist", m_dir + "/libmissing.so"},
      {"directory", m_dir},
      {"text file", writeFile("notes.so", "this is not a shared library\n")},
      {"empty file", writeFile("empty.so", "")},
      {"truncated library", writeFile("truncated.so", elf.substr(0, 256))},
      {"empty path", ""},
      {"bare name not on the search path", "libtarnel_no_such_plugin.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ISharedLibrary::Load(c.path, false), nullptr);
    EXPECT_EQ(ISharedLibrary::Load(c.path, true), nullptr);
  }
}

TEST(SharedLibraryTest, UnloadingNullDoesNothing) { ISharedLibrary::Unload(nullptr); }

}  // namespace

// The door kit as a door author gets it: the tree installed into a temporary
// prefix, and the oneliners example copied out of the tree and built there
// against that prefix alone. Helpers for the kit's tests; header only.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kit {

namespace fs = std::filesystem;

struct InstalledKit {
  fs::path root;     // the temporary directory
  fs::path prefix;   // where the kit is installed
  fs::path example;  // the example's sources, copied out of the tree
  fs::path door;     // the oneliners door built with find_package(Tessra)
  std::string log;   // what the commands said, for a failure's message
  bool ok = false;

  // Runs a shell command with its output into the log; true when it ends with 0.
  bool Run(const std::string& command) {
    const fs::path out = root / "command.log";
    const int rc = std::system((command + " >'" + out.string() + "' 2>&1").c_str());
    std::ifstream in(out);
    log += "$ " + command + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    return rc == 0;
  }

  // The pkg-config directory of the prefix (lib/ or lib/<arch>/).
  fs::path PkgConfigDir() const {
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
      if (entry.path().filename() == "tessra.pc") return entry.path().parent_path();
    }
    return {};
  }

  ~InstalledKit() {
    if (!root.empty()) fs::remove_all(root);
  }
};

// Installs and builds once per test program run; every later call gets the
// same kit.
inline InstalledKit& Kit() {
  static InstalledKit kit = [] {
    InstalledKit k;
    char pattern[] = "/tmp/tessra-kit-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return k;
    k.root = pattern;
    k.prefix = k.root / "prefix";
    k.example = k.root / "oneliners";
    fs::copy(fs::path(TESSRA_SOURCE_DIR) / "examples" / "oneliners", k.example, fs::copy_options::recursive);
    const fs::path build = k.root / "build";
    const std::string cmake = "'" TESSRA_CMAKE_COMMAND "'";
    // The component of the programs, as the install tests take it: the
    // build's install_manifest.txt stays the sysop's own.
    k.ok = k.Run(cmake + " --install '" TESSRA_BINARY_DIR "' --component tessra --prefix '" + k.prefix.string() +
                 "'") &&
           k.Run(cmake + " -S '" + k.example.string() + "' -B '" + build.string() +
                 "' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH='" + k.prefix.string() + "'") &&
           k.Run(cmake + " --build '" + build.string() + "'");
    k.door = build / "oneliners";
    k.ok = k.ok && fs::exists(k.door);
    return k;
  }();
  return kit;
}

}  // namespace kit

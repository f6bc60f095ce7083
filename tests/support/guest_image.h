// Access to the guest programs that the build makes under <build>/guest.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvern::test {

inline std::string guest_path(const std::string& name, const std::string& ext) {
  return std::string(HALVERN_GUEST_DIR) + "/" + name + ext;
}

inline std::vector<std::uint8_t> read_binary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The cartridge image of a guest program.
inline std::vector<std::uint8_t> load_guest_rom(const std::string& name) {
  return read_binary(guest_path(name, ".gba"));
}

// The ELF symbol table of a guest program (readelf -s output); Thumb function values keep bit 0.
struct GuestSymbol {
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::string type;  // FUNC, OBJECT, NOTYPE, ...
  std::string bind;  // LOCAL, GLOBAL, WEAK
};

class GuestSymbols {
 public:
  explicit GuestSymbols(const std::string& name) {
    std::ifstream in(guest_path(name, ".sym"));
    if (!in) throw std::runtime_error("cannot read symbols of " + name);
    std::string line;
    while (std::getline(in, line)) {
      // "   12: 0800018d    48 FUNC    GLOBAL DEFAULT    1 name"
      std::istringstream ls(line);
      std::string num, value, size, type, bind, vis, ndx, sym;
      if (!(ls >> num >> value >> size >> type >> bind >> vis >> ndx >> sym)) continue;
      if (num.empty() || num.back() != ':' || num == "Num:" || sym.empty() || sym[0] == '$') continue;
      GuestSymbol g;
      g.value = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
      g.size = static_cast<std::uint32_t>(std::stoul(size, nullptr, 0));
      g.type = type;
      g.bind = bind;
      syms_.emplace(sym, g);
    }
  }
  bool has(const std::string& sym) const { return syms_.count(sym) != 0; }
  std::uint32_t at(const std::string& sym) const {
    auto it = syms_.find(sym);
    if (it == syms_.end()) throw std::runtime_error("no guest symbol " + sym);
    return it->second.value;
  }
  const GuestSymbol& get(const std::string& sym) const {
    auto it = syms_.find(sym);
    if (it == syms_.end()) throw std::runtime_error("no guest symbol " + sym);
    return it->second;
  }
  const std::map<std::string, GuestSymbol>& all() const { return syms_; }

 private:
  std::map<std::string, GuestSymbol> syms_;
};

}  // namespace halvern::test

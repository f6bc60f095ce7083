// Encoders for the BIOS's compressed formats, written here so the decompressors are
// checked against streams of known content.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include "common/types.h"

namespace hle_test {

// Writes the type in the low byte and the size in the 24 bits above it, lowest byte first. Type
// 0x10 with size 5 becomes 10 05 00 00.
inline void put_header(std::vector<u8>& out, u32 type, u32 size) {
  const u32 h = (size << 8) | type;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(h >> (8 * i)));
}

// Besides the bytes, it counts the items the cycle model charges for.
struct Lz77Stream {
  std::vector<u8> bytes;
  u32 flag_bytes = 0;
  u32 literals = 0;
  std::vector<u32> block_lengths;
};

// Greedy matcher. min_distance 2 keeps every reference at least a halfword back,
// which the video-memory variant needs.
inline Lz77Stream lz77_encode(const std::vector<u8>& data, u32 min_distance = 1) {
  Lz77Stream s;
  put_header(s.bytes, 0x10, static_cast<u32>(data.size()));
  size_t pos = 0;
  while (pos < data.size()) {
    // An index is kept instead of a pointer, since later push_back calls may move the buffer.
    const size_t flag_at = s.bytes.size();
    s.bytes.push_back(0);
    ++s.flag_bytes;
    // Flags are used from the top bit down; those left over after the last item stay 0.
    for (int bit = 7; bit >= 0 && pos < data.size(); --bit) {
      size_t best_len = 0, best_dist = 0;
      // 4096 is the furthest distance that 12 bits can hold once 1 is subtracted. The source may
      // overlap the bytes being produced, which lets a short distance encode a run.
      for (size_t dist = min_distance; dist <= 4096 && dist <= pos; ++dist) {
        size_t len = 0;
        while (len < 18 && pos + len < data.size() && data[pos + len] == data[pos + len - dist]) ++len;
        // The strict comparison keeps the nearest match when lengths tie.
        if (len > best_len) best_len = len, best_dist = dist;
      }
      // Lengths are stored minus 3 in four bits, hence 3 to 18.
      if (best_len >= 3) {
        s.bytes[flag_at] |= static_cast<u8>(1u << bit);
        const u32 d = static_cast<u32>(best_dist - 1);
        // Length 4 at distance 2 becomes 0x10 0x01.
        s.bytes.push_back(static_cast<u8>(((best_len - 3) << 4) | (d >> 8)));
        s.bytes.push_back(static_cast<u8>(d & 0xFF));
        s.block_lengths.push_back(static_cast<u32>(best_len));
        pos += best_len;
      } else {
        s.bytes.push_back(data[pos++]);
        ++s.literals;
      }
    }
  }
  return s;
}

inline std::vector<u8> rl_encode(const std::vector<u8>& data) {
  std::vector<u8> out;
  put_header(out, 0x30, static_cast<u32>(data.size()));
  std::vector<u8> lit;
  auto flush = [&] {
    if (lit.empty()) return;
    // 1 to 128 literals are stored as 0 to 127, leaving the top bit clear to mark a literal block.
    out.push_back(static_cast<u8>(lit.size() - 1));
    out.insert(out.end(), lit.begin(), lit.end());
    lit.clear();
  };
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == data[i] && run < 130) ++run;
    if (run >= 3) {
      // Pending literals must go out first, or the run would overtake them.
      flush();
      // Runs of 3 to 130 map to 0x80 to 0xFF.
      out.push_back(static_cast<u8>(0x80 | (run - 3)));
      out.push_back(data[i]);
      i += run;
    } else {
      lit.push_back(data[i++]);
      if (lit.size() == 128) flush();
    }
  }
  // Writes the literals still waiting when the data ends.
  flush();
  return out;
}

inline std::vector<u8> diff8_encode(const std::vector<u8>& data) {
  std::vector<u8> out;
  put_header(out, 0x81, static_cast<u32>(data.size()));
  u8 prev = 0;
  for (u8 v : data) {
    // The difference wraps to a byte: 5 after 250 is stored as 11, and 250 + 11 wraps back to 5.
    out.push_back(static_cast<u8>(v - prev));
    prev = v;
  }
  return out;
}

inline std::vector<u8> diff16_encode(const std::vector<u16>& data) {
  std::vector<u8> out;
  // The header wants the size in bytes, not halfwords.
  put_header(out, 0x82, static_cast<u32>(data.size() * 2));
  u16 prev = 0;
  for (u16 v : data) {
    const u16 d = static_cast<u16>(v - prev);
    out.push_back(static_cast<u8>(d));
    out.push_back(static_cast<u8>(d >> 8));
    prev = v;
  }
  return out;
}

// Huffman tree laid out breadth first, so child offsets stay small for the few
// symbols the tests use. data.size() must be a multiple of 4.
inline std::vector<u8> huff_encode(const std::vector<u8>& data, u32 width) {
  struct Node {
    u32 weight;
    int symbol;  // -1 for an inner node
    int left = -1, right = -1;
  };
  std::vector<Node> nodes;
  std::vector<u32> units;
  // Each byte is split from its low bits up, so 0x5A at width 4 gives 0xA and then 5.
  for (u8 b : data)
    for (u32 bit = 0; bit < 8; bit += width) units.push_back((b >> bit) & ((1u << width) - 1));
  std::map<u32, u32> freq;
  for (u32 u : units) ++freq[u];
  using Item = std::pair<u32, int>;
  // The lightest pair comes out first, with ties settled by node index, so the tree is repeatable.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> pq;
  for (auto [sym, w] : freq) {
    nodes.push_back({w, static_cast<int>(sym)});
    pq.push({w, static_cast<int>(nodes.size() - 1)});
  }
  if (pq.size() == 1) {  // a lone symbol still needs a two-way root
    // The added sibling has weight 0 and differs in the lowest bit, so it stays within the width
    // and is never emitted.
    nodes.push_back({0, static_cast<int>(freq.begin()->first ^ 1)});
    pq.push({0, static_cast<int>(nodes.size() - 1)});
  }
  while (pq.size() > 1) {
    auto [wa, a] = pq.top();
    pq.pop();
    auto [wb, b] = pq.top();
    pq.pop();
    nodes.push_back({wa + wb, -1, a, b});
    pq.push({wa + wb, static_cast<int>(nodes.size() - 1)});
  }
  const int root = pq.top().second;

  // Byte 0 will hold the table size and byte 1 is the root.
  std::vector<u8> table(2, 0);
  std::vector<std::vector<bool>> codes(1u << width);
  struct Pending {
    int node;
    size_t index;
    std::vector<bool> path;
  };
  std::vector<Pending> queue{{root, 1, {}}};
  for (size_t m = 0; m < queue.size(); ++m) {
    // Copied because the push_back below may reallocate the queue.
    const Pending p = queue[m];
    const Node& n = nodes[p.node];
    const size_t at = 2 + 2 * m;
    table.resize(std::max(table.size(), at + 2));
    // A reader finds the children at (index & ~1) + 2 * offset + 2. For the third inner node, m =
    // 2 at index 3, the offset is 1 and the children sit at 6. It has to fit six bits.
    const u32 offset = static_cast<u32>(m - (p.index & ~size_t{1}) / 2);
    u8 byte = static_cast<u8>(offset & 0x3F);
    const int kids[2] = {n.left, n.right};
    for (int k = 0; k < 2; ++k) {
      std::vector<bool> path = p.path;
      path.push_back(k == 1);
      const Node& c = nodes[kids[k]];
      if (c.symbol >= 0) {
        // Bit 7 marks the left child as a leaf and bit 6 the right one.
        byte |= k == 0 ? 0x80 : 0x40;
        table[at + k] = static_cast<u8>(c.symbol);
        codes[c.symbol] = path;
      } else {
        queue.push_back({kids[k], at + k, path});
      }
    }
    table[p.index] = byte;
  }
  if ((table.size() / 2) % 2 == 1) table.resize(table.size() + 2);  // word-align the stream
  // Stored as halfwords minus one, so an 8-byte table gives 3.
  table[0] = static_cast<u8>(table.size() / 2 - 1);

  std::vector<u8> out;
  put_header(out, 0x20 | (width & 0xF), static_cast<u32>(data.size()));
  out.insert(out.end(), table.begin(), table.end());
  u32 word = 0;
  int bits = 0;
  auto emit = [&](bool b) {
    // Codes fill each word from its top bit, yet the word itself is stored lowest byte first.
    word |= static_cast<u32>(b) << (31 - bits);
    if (++bits == 32) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(word >> (8 * i)));
      word = 0;
      bits = 0;
    }
  };
  for (u32 u : units)
    for (bool b : codes[u]) emit(b);
  // A partly filled last word goes out whole, with zeros in its unused low bits.
  if (bits > 0)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(word >> (8 * i)));
  return out;
}

}  // namespace hle_test

/*
 * Exercises the registry that gathers the state of mod providers into one catalog, first on its
 * own and then as a section of a saved machine state. The tests register providers backed by a
 * Blob, serialize them, and feed the resulting bytes, whole or damaged, back through preflight,
 * restore or a container load. The shared callbacks reach their Blob through the provider's user
 * pointer, so a Blob has to stay alive for as long as its registry is used. Registration comes
 * first, because serializing or preflighting a registry directly closes it to further providers.
 */
#include "debug/mod_state/mod_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "debug/snapshot/save_state.h"
#include "runtime/core/runtime_api.h"
#include "state/machine.h"

namespace {

using halvern::debug::ModStateProvider;
using halvern::debug::ModStateRegistry;
using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

// A provider whose payload is its bytes; validate may be told to read one byte short.
struct Blob {
  explicit Blob(std::vector<u8> b = {}, bool short_read = false, bool refusing = false)
      : bytes(std::move(b)), validate_short(short_read), refuse(refusing) {}
  std::vector<u8> bytes;
  std::vector<u8> restored;
  // Makes blob_validate report success with one byte left unread, so it falls to the registry to
  // notice the leftover.
  bool validate_short = false;
  bool refuse = false;
  // Counts restore calls, which lets a test show that a preflight triggered none.
  int restores = 0;
};

// Writes the bytes without a length of their own; the registry puts the length in front, as
// CatalogLayout shows with 2, 0, 0, 0 ahead of 1, 2.
bool blob_serialize(void* user, SnapshotWriter& w, std::string*) {
  const Blob& b = *static_cast<Blob*>(user);
  w.bytes(b.bytes.data(), b.bytes.size());
  return true;
}
bool blob_validate(void* user, SnapshotReader& r, std::string* err) {
  const Blob& b = *static_cast<Blob*>(user);
  if (b.refuse) {
    if (err) *err = "blob: refused";
    return false;
  }
  // With three bytes left and validate_short set, n is 2. With nothing left the deduction is
  // skipped, since subtracting 1 from an unsigned 0 would wrap.
  const std::size_t n = r.remaining() - (b.validate_short && r.remaining() ? 1 : 0);
  r.cursor += n;
  return true;
}
// Takes everything from the cursor to the end, so it relies on being handed a reader bounded to
// this provider's payload; a wider one would pull in the bytes of the next entry.
void blob_restore(void* user, SnapshotReader& r) {
  Blob& b = *static_cast<Blob*>(user);
  b.restored.assign(r.cursor, r.end);
  r.cursor = r.end;
  ++b.restores;
}

// The id pointer is passed on uncopied and may be null, so the string behind it has to live at
// least until register_provider returns.
ModStateProvider provider(const char* id, u32 schema, Blob* blob) {
  ModStateProvider p;
  p.id = id;
  p.schema = schema;
  p.user = blob;
  p.serialize = blob_serialize;
  p.validate = blob_validate;
  p.restore = blob_restore;
  return p;
}

// Runs a preflight over raw catalog bytes and folds the result into one string: empty for
// acceptance, otherwise the refusal message, so a table can hold a single expected value per case.
std::string preflight(const ModStateRegistry& reg, const std::vector<u8>& catalog) {
  SnapshotReader r(catalog.data(), catalog.size());
  std::string err;
  return reg.preflight(r, &err) ? "" : err;
}

TEST(ModStateRegistry, ProviderIdsAndCallbacksAreChecked) {
  const std::string id64(64, 'a');
  const std::string id65(65, 'a');
  // The cases mark the borders of a valid id: 1 to 64 characters, a lower-case letter or digit in
  // front, and dash, dot and underscore accepted further in. Upper case, a leading dash and a
  // slash are refused.
  const struct {
    std::string id;
    bool accepted;
  } cases[] = {
      {"a", true},    {"9lives", true}, {"a-b.c_d", true}, {id64, true},  {"", false},
      {"Abc", false}, {"-abc", false},  {"a/b", false},    {id65, false},
  };
  Blob blob;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ModStateRegistry reg;
    std::string err;
    EXPECT_EQ(reg.register_provider(provider(c.id.c_str(), 1, &blob), &err), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(err, "mod state: invalid provider registration");
    }
  }
  ModStateRegistry reg;
  // The id "x" is valid, so the missing callback is the only reason left for a refusal.
  ModStateProvider no_restore = provider("x", 1, &blob);
  no_restore.restore = nullptr;
  std::string err;
  EXPECT_FALSE(reg.register_provider(no_restore, &err));
  EXPECT_EQ(err, "mod state: invalid provider registration");
  EXPECT_FALSE(reg.register_provider(provider(nullptr, 1, &blob), &err));
  // A refused registration must leave no entry behind.
  EXPECT_TRUE(reg.entries.empty());
}

TEST(ModStateRegistry, LimitDuplicatesAndClosing) {
  ModStateRegistry reg;
  Blob blob;
  std::string err;
  std::vector<std::string> ids;
  // Makes one id more than the limit of 32, so the last refusal is due to the count and not to a
  // repeated or malformed id.
  for (int i = 0; i < 33; ++i) ids.push_back("p" + std::to_string(i));
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(reg.register_provider(provider(ids[i].c_str(), 1, &blob), &err));
  EXPECT_FALSE(reg.register_provider(provider(ids[32].c_str(), 1, &blob), &err));
  EXPECT_EQ(err, "mod state: provider limit reached");

  ModStateRegistry two;
  // The registry keeps its own copy of the id.
  std::string transient = "abc";
  ASSERT_TRUE(two.register_provider(provider(transient.c_str(), 1, &blob), &err));
  transient = "zzz";
  EXPECT_EQ(two.entries[0].id, "abc");
  // The stored provider keeps no pointer to the caller's string, which may be gone by now; the
  // copied id in the entry is the one to read.
  EXPECT_EQ(two.entries[0].provider.id, nullptr);
  // The schema differs from the first registration, which shows that the id alone decides what is
  // a duplicate.
  EXPECT_FALSE(two.register_provider(provider("abc", 2, &blob), &err));
  EXPECT_EQ(err, "mod state: duplicate provider id");

  SnapshotWriter w;
  ASSERT_TRUE(two.serialize(w, &err));
  // The id is new and there is room for it, so only the closing done by serialize can refuse it.
  EXPECT_FALSE(two.register_provider(provider("later", 1, &blob), &err));
  EXPECT_EQ(err, "mod state: registration is closed after first snapshot");
}

TEST(ModStateRegistry, CatalogLayout) {
  ModStateRegistry reg;
  Blob blob{{1, 2}};
  ASSERT_TRUE(reg.register_provider(provider("a", 3, &blob), nullptr));
  SnapshotWriter w;
  ASSERT_TRUE(reg.serialize(w, nullptr));
  // Numbers are little-endian: format version 1 and provider count 1 in four bytes each, id length
  // 1 in two, the id "a" (0x61), schema 3 in four, payload length 2 in four, then the payload.
  EXPECT_EQ(w.buffer, (std::vector<u8>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x61, 3, 0, 0, 0, 2, 0, 0, 0, 1, 2}));
  SnapshotReader r(w.buffer.data(), w.buffer.size());
  ASSERT_TRUE(reg.restore(r, nullptr));
  EXPECT_EQ(blob.restored, (std::vector<u8>{1, 2}));
}

TEST(ModStateRegistry, OversizedProviderPayloadFailsTheSave) {
  ModStateRegistry reg;
  // One byte over the limit, the smallest payload that must be refused.
  Blob blob{std::vector<u8>(ModStateRegistry::kMaxPayload + 1)};
  ASSERT_TRUE(reg.register_provider(provider("big", 1, &blob), nullptr));
  SnapshotWriter w;
  std::string err;
  EXPECT_FALSE(reg.serialize(w, &err));
  EXPECT_EQ(err, "mod state: provider payload too large");
  // Even a failed serialize closes the registry.
  EXPECT_TRUE(reg.closed);
}

TEST(ModStateRegistry, PreflightRefusals) {
  Blob a{{1, 2, 3}};
  Blob b{{4}};
  ModStateRegistry writer;
  ASSERT_TRUE(writer.register_provider(provider("a", 1, &a), nullptr));
  ASSERT_TRUE(writer.register_provider(provider("b", 2, &b), nullptr));
  SnapshotWriter w;
  ASSERT_TRUE(writer.serialize(w, nullptr));
  const std::vector<u8> catalog = w.buffer;

  // Changes one byte in a copy of the catalog. In the first entry the id length starts at offset
  // 8, the id at 10, the schema at 11, the payload length at 15 and the payload at 19.
  auto patched = [&](std::size_t at, u8 value) {
    std::vector<u8> c = catalog;
    c[at] = value;
    return c;
  };
  std::vector<u8> trailing = catalog;
  trailing.push_back(0);
  // Nine bytes hold the eight-byte header and half of the two-byte id length.
  std::vector<u8> cut_id(catalog.begin(), catalog.begin() + 9);
  // Fourteen bytes end inside the schema of the first entry, before its payload length; the
  // expected refusal is still the one about the length.
  std::vector<u8> cut_length(catalog.begin(), catalog.begin() + 14);

  ModStateRegistry same;
  ASSERT_TRUE(same.register_provider(provider("a", 1, &a), nullptr));
  ASSERT_TRUE(same.register_provider(provider("b", 2, &b), nullptr));
  // Holds the same providers in reverse, because the catalog is matched by position and not looked
  // up by id.
  ModStateRegistry swapped;
  ASSERT_TRUE(swapped.register_provider(provider("b", 2, &b), nullptr));
  ASSERT_TRUE(swapped.register_provider(provider("a", 1, &a), nullptr));
  ModStateRegistry other_schema;
  ASSERT_TRUE(other_schema.register_provider(provider("a", 9, &a), nullptr));
  ASSERT_TRUE(other_schema.register_provider(provider("b", 2, &b), nullptr));
  // Reads only two of the three payload bytes of "a" and still returns true.
  Blob picky_a({}, true);
  ModStateRegistry picky;
  ASSERT_TRUE(picky.register_provider(provider("a", 1, &picky_a), nullptr));
  ASSERT_TRUE(picky.register_provider(provider("b", 2, &b), nullptr));
  Blob refusing_a({}, false, true);
  ModStateRegistry refusing;
  ASSERT_TRUE(refusing.register_provider(provider("a", 1, &refusing_a), nullptr));
  ASSERT_TRUE(refusing.register_provider(provider("b", 2, &b), nullptr));
  ModStateRegistry empty;

  const struct {
    const char* name;
    const ModStateRegistry* reg;
    std::vector<u8> bytes;
    std::string message;
  } cases[] = {
      {"matching", &same, catalog, ""},
      {"empty catalog, empty registry", &empty, {1, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"empty catalog with trailing byte",
       &empty,
       {1, 0, 0, 0, 0, 0, 0, 0, 0},
       "mod state: trailing data in MODS section"},
      {"catalog into empty registry", &empty, catalog, "mod state: catalog format or provider count mismatch"},
      {"catalog version 2", &same, patched(0, 2), "mod state: catalog format or provider count mismatch"},
      {"header cut", &empty, {1, 0, 0, 0}, "mod state: catalog format or provider count mismatch"},
      {"id cut", &same, cut_id, "mod state: invalid provider id in snapshot"},
      {"id too long", &same, patched(8, 65), "mod state: invalid provider id in snapshot"},
      {"length cut", &same, cut_length, "mod state: invalid provider payload length"},
      {"length past end", &same, patched(15, 200), "mod state: invalid provider payload length"},
      {"other order", &swapped, catalog, "mod state: provider catalog/schema mismatch"},
      {"other schema", &other_schema, catalog, "mod state: provider catalog/schema mismatch"},
      {"validate reads short", &picky, catalog, "mod state: provider payload rejected"},
      {"provider message stands", &refusing, catalog, "blob: refused"},
      {"trailing", &same, trailing, "mod state: trailing data in MODS section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters are cleared for each case because the registries share these two blobs.
    a.restores = b.restores = 0;
    EXPECT_EQ(preflight(*c.reg, c.bytes), c.message);
    // Preflight closes the registry whether it accepts or refuses.
    EXPECT_TRUE(c.reg->closed);
    EXPECT_EQ(a.restores + b.restores, 0);
  }
}

// The catalog through the container: saved as "MODS", checked before anything else changes.
TEST(ModStateRegistry, ContainerCarriesTheCatalog) {
  Blob blob{{7, 8, 9}};
  ModStateRegistry reg;
  ASSERT_TRUE(reg.register_provider(provider("counter", 4, &blob), nullptr));
  state_test::Machine a(30);
  a.mods = &reg;
  state_test::fill_cpu(31, 1);
  const std::vector<u8> state = a.save();
  ASSERT_FALSE(state.empty());
  // Offset 48 is the low byte of the section count: the seven machine sections plus MODS.
  EXPECT_EQ(state[48], 8);
  EXPECT_EQ(state_test::split_state(state).back().tag, "MODS");

  state_test::Machine b(32);
  b.mods = &reg;
  std::string err;
  ASSERT_TRUE(halvern::debug::load_state_bytes(b.context(), state.data(), state.size(), &err)) << err;
  EXPECT_EQ(blob.restored, (std::vector<u8>{7, 8, 9}));

  // A run without the provider refuses the state and is left as it was.
  state_test::Machine c(33);
  // Taken before the refused load, so that any partial change would show in the comparison below.
  const std::vector<u8> before = state_test::observe(c);
  EXPECT_FALSE(halvern::debug::load_state_bytes(c.context(), state.data(), state.size(), &err));
  EXPECT_EQ(err, "mod state: catalog format or provider count mismatch");
  EXPECT_EQ(state_test::observe(c), before);

  // A run with the provider refuses a state without the catalog.
  state_test::Machine plain(34);
  const std::vector<u8> no_mods = plain.save();
  EXPECT_FALSE(halvern::debug::load_state_bytes(b.context(), no_mods.data(), no_mods.size(), &err));
  EXPECT_EQ(err, "snapshot: missing MODS section for active mod catalog");
  std::vector<u8> legacy = no_mods;
  // Byte 4 is the low byte of the container version, so this turns the same state into version 1.
  legacy[4] = 1;
  EXPECT_FALSE(halvern::debug::load_state_bytes(b.context(), legacy.data(), legacy.size(), &err));
  EXPECT_EQ(err, "snapshot: legacy v1 has no MODS migration for active mod catalog");

  // A refusing provider without a message of its own gets the container's.
  Blob silent({}, false, true);
  ModStateRegistry quiet;
  ModStateProvider p = provider("counter", 4, &silent);
  // Replaces the Blob's validate with one that returns false and leaves the error string alone.
  p.validate = [](void*, SnapshotReader&, std::string*) { return false; };
  ASSERT_TRUE(quiet.register_provider(p, nullptr));
  state_test::Machine d(35);
  d.mods = &quiet;
  // Clears the message of the previous refusal, which would otherwise still be there if this load
  // wrote none.
  err.clear();
  EXPECT_FALSE(halvern::debug::load_state_bytes(d.context(), state.data(), state.size(), &err));
  EXPECT_EQ(err, "mod state: provider payload rejected");
}

TEST(ModStateRegistry, SaveWithoutProvidersLeavesTheRegistryOpen) {
  ModStateRegistry reg;
  state_test::Machine m(36);
  m.mods = &reg;
  // With no provider registered, the save has just the seven machine sections and does not close
  // the registry, so a provider may still join later.
  EXPECT_EQ(m.save()[48], 7);
  EXPECT_FALSE(reg.closed);
  Blob blob;
  EXPECT_TRUE(reg.register_provider(provider("late", 1, &blob), nullptr));
}

TEST(ModStateRegistry, GlobalRegistryIsOneInstance) {
  EXPECT_EQ(&halvern::debug::global_mod_state_registry(), &halvern::debug::global_mod_state_registry());
  Blob blob;
  ASSERT_TRUE(halvern::debug::register_mod_state_provider(provider("global", 1, &blob), nullptr));
  // The count of one holds only if nothing else in this process has registered with the global
  // registry before.
  EXPECT_EQ(halvern::debug::global_mod_state_registry().entries.size(), 1u);
}

}  // namespace

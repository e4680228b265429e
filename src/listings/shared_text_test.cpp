// The model's texts: the arena, the pool of stored values and texts of their own.

#include "listings/shared_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(CSharedText, PoolStoresEachValueOnceInTheArena) {
  CTextArena arena;
  std::vector<CSharedText> kept;
  {
    CTextPool pool(arena);
    CSharedText a = pool.Intern("2024-03-01T00:30:00Z");
    CSharedText b = pool.Intern(std::string("2024-03-01T00:30:00Z"));
    CSharedText c = pool.Intern("PT00H30M");
    EXPECT_TRUE(a.SharesWith(b)) << "one value, stored once";
    EXPECT_FALSE(a.SharesWith(c));
    EXPECT_EQ(2u, pool.size());

    CSharedText copy = a;
    CSharedText moved = std::move(b);
    EXPECT_TRUE(b.empty());
    kept = {a, copy, moved, c};
    a = "replaced";  // a text of its own: the others keep the stored value
    EXPECT_EQ("replaced", a);
    EXPECT_EQ("2024-03-01T00:30:00Z", copy);
  }
  // The pool is gone; the texts it handed out live with the arena.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ("2024-03-01T00:30:00Z", kept[i]) << i;
  EXPECT_EQ("PT00H30M", kept[3]);
  EXPECT_STREQ("PT00H30M", kept[3].c_str());

  // Handed to another arena, the blocks and their texts stay where they are.
  CTextArena other;
  other.Adopt(std::move(arena));
  EXPECT_EQ(0u, arena.bytes());
  EXPECT_EQ("PT00H30M", kept[3]);
}

TEST(CSharedText, EmptyNulBytesLongTextsAndManyValues) {
  CTextArena arena;
  CTextPool pool(arena);
  CSharedText empty = pool.Intern("");
  EXPECT_TRUE(empty.empty());
  EXPECT_STREQ("", empty.c_str());
  EXPECT_EQ(CSharedText(), empty);

  const std::string withNul("a\0b", 3);
  CSharedText nul = pool.Intern(withNul);
  EXPECT_EQ(3u, nul.size());
  EXPECT_EQ(withNul, nul.view());
  EXPECT_FALSE(pool.Intern("a").SharesWith(nul));

  // Texts longer than an arena block, between short ones: every one reads back.
  const std::string longText(3 << 20, 'L');
  CSharedText before = arena.Store("before");
  CSharedText stored = arena.Store(longText);
  CSharedText after = arena.Store("after");
  EXPECT_EQ(longText, stored.view());
  EXPECT_EQ("before", before);
  EXPECT_EQ("after", after);

  // A reply that repeats nothing: the table grows, and every value is found again.
  std::vector<CSharedText> texts;
  for (size_t i = 0; i < 100000; ++i) texts.push_back(pool.Intern("id" + std::to_string(i)));
  for (size_t i = 0; i < texts.size(); i += 997) {
    EXPECT_EQ("id" + std::to_string(i), texts[i]);
    EXPECT_TRUE(pool.Intern("id" + std::to_string(i)).SharesWith(texts[i]));
  }
}

}  // namespace

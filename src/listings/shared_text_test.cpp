#include "listings/shared_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(CSharedText, HoldsItsValueThroughCopiesMovesAndThePoolsEnd) {
  std::vector<CSharedText> kept;
  {
    CTextPool pool;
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
  // The pool is gone; the texts it handed out are not.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ("2024-03-01T00:30:00Z", kept[i]) << i;
  EXPECT_EQ("PT00H30M", kept[3]);
  EXPECT_STREQ("PT00H30M", kept[3].c_str());
}

TEST(CSharedText, EmptyNulBytesAndTextsBeyondThePoolsLimit) {
  CTextPool pool;
  CSharedText empty = pool.Intern("");
  EXPECT_TRUE(empty.empty());
  EXPECT_STREQ("", empty.c_str());
  EXPECT_EQ(CSharedText(), empty);

  const std::string withNul("a\0b", 3);
  CSharedText nul = pool.Intern(withNul);
  EXPECT_EQ(3u, nul.size());
  EXPECT_EQ(withNul, nul.view());
  EXPECT_FALSE(pool.Intern("a").SharesWith(nul));

  // A reply that repeats nothing: past the limit values are stored on their own,
  // and every one still reads back as given.
  std::vector<CSharedText> texts;
  for (size_t i = 0; i < CTextPool::kMaxValues + 10; ++i) {
    texts.push_back(pool.Intern("id" + std::to_string(i)));
  }
  EXPECT_EQ(CTextPool::kMaxValues, pool.size());
  for (size_t i = 0; i < texts.size(); i += 997) EXPECT_EQ("id" + std::to_string(i), texts[i]);
  EXPECT_EQ("id" + std::to_string(texts.size() - 1), texts.back());
}

}  // namespace

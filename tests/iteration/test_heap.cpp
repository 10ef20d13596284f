// The breakpoint heap: a binary min-heap on key with the row numbers moved
// alongside.  Checked by its invariants (heap order after the build, keys
// leaving in nondecreasing order, pairs kept together) and by the exact
// placements that the tie rules imply on small hand-made heaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "zarn99.h"

namespace {

const int build_mode = 1;
const int remove_mode = 0;

void build(int n, std::vector<int> &idx, std::vector<double> &key) {
  int size = n;
  ddkheap_(&build_mode, &size, idx.data(), key.data());
  EXPECT_EQ(size, n) << "building does not change n";
}

void remove_top(int &n, std::vector<int> &idx, std::vector<double> &key) {
  ddkheap_(&remove_mode, &n, idx.data(), key.data());
}

bool heap_ordered(int n, const std::vector<double> &key) {
  for (int c = 2; c <= n; ++c)
    if (key[c / 2 - 1] > key[c - 1]) return false;
  return true;
}

TEST(Heap, RandomKeysWithTiesLeaveInOrderWithTheirRows) {
  std::mt19937 rng(20261222);
  for (int n = 0; n <= 70; ++n) {
    for (int rep = 0; rep < 6; ++rep) {
      // Few distinct values, so that most keys are tied.
      std::uniform_int_distribution<int> value(0, rep % 2 == 0 ? 3 : 40);
      std::vector<double> key(n);
      std::vector<int> idx(n);
      std::map<int, double> key_of_row;
      for (int k = 0; k < n; ++k) {
        key[k] = 0.5 * value(rng);
        idx[k] = 1000 + k;
        key_of_row[idx[k]] = key[k];
      }
      build(n, idx, key);
      ASSERT_TRUE(heap_ordered(n, key)) << "n=" << n << " rep=" << rep;

      int size = n;
      double previous = -1.0;
      for (int taken = 0; taken < n; ++taken) {
        const double top = key[0];
        const int top_row = idx[0];
        remove_top(size, idx, key);
        ASSERT_EQ(size, n - taken - 1);
        // The removed element sits just behind the shrunken heap.
        ASSERT_EQ(key[size], top);
        ASSERT_EQ(idx[size], top_row);
        ASSERT_GE(top, previous) << "n=" << n << " rep=" << rep;
        ASSERT_TRUE(heap_ordered(size, key));
        previous = top;
      }
      // Every row still carries its own key.
      std::vector<int> rows = idx;
      std::sort(rows.begin(), rows.end());
      for (int k = 0; k < n; ++k) {
        ASSERT_EQ(rows[k], 1000 + k);
        ASSERT_EQ(key[k], key_of_row[idx[k]]);
      }
    }
  }
}

TEST(Heap, SizeOneAndTwo) {
  // n = 1: building moves nothing, removal only sets n to 0.
  std::vector<int> idx{7, 99};
  std::vector<double> key{3.0, -1.0};
  build(1, idx, key);
  EXPECT_EQ(idx, (std::vector<int>{7, 99}));
  int n = 1;
  remove_top(n, idx, key);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(idx, (std::vector<int>{7, 99}));
  EXPECT_EQ(key, (std::vector<double>{3.0, -1.0}));

  // n = 0: removal leaves n at 0.
  n = 0;
  remove_top(n, idx, key);
  EXPECT_EQ(n, 0);

  // n = 2: removal swaps the two elements.
  idx = {4, 5};
  key = {1.0, 2.0};
  build(2, idx, key);
  EXPECT_EQ(idx, (std::vector<int>{4, 5}));
  n = 2;
  remove_top(n, idx, key);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(idx, (std::vector<int>{5, 4}));
  EXPECT_EQ(key, (std::vector<double>{2.0, 1.0}));

  // n = 2 built from the wrong order.
  idx = {4, 5};
  key = {2.0, 1.0};
  build(2, idx, key);
  EXPECT_EQ(idx, (std::vector<int>{5, 4}));
}

TEST(Heap, TieRules) {
  struct Case {
    const char *name;
    bool remove;  // one removal after an already ordered heap, else build
    std::vector<double> key;
    std::vector<int> idx_after;
  };
  const Case cases[] = {
      // Removal: 5 is sifted from the top, the children 3 and 3 are equal,
      // the left one (row 2) rises.
      {"left child on equal children", true, {1, 3, 3, 5}, {2, 4, 3, 1}},
      // Removal: 2 is sifted from the top against a child of key 2; the
      // child does not move up past an equal key.
      {"no move past an equal key", true, {1, 2, 2}, {3, 2, 1}},
      // Build: nothing moves when all keys are equal.
      {"build with all keys equal", false, {2, 2, 2, 2, 2}, {1, 2, 3, 4, 5}},
      // Build: the root 2 meets children 2 and 1; the right one is smaller
      // and rises.
      {"build with smaller right child", false, {2, 2, 1}, {3, 2, 1}},
      // Build: equal children 1 and 1 under 2, the left one rises.
      {"build with equal children", false, {2, 1, 1}, {2, 1, 3}},
  };
  for (const Case &c : cases) {
    std::vector<double> key = c.key;
    const int n = static_cast<int>(key.size());
    std::vector<int> idx(n);
    for (int k = 0; k < n; ++k) idx[k] = k + 1;
    if (c.remove) {
      int size = n;
      remove_top(size, idx, key);
      EXPECT_EQ(size, n - 1) << c.name;
    } else {
      build(n, idx, key);
    }
    EXPECT_EQ(idx, c.idx_after) << c.name;
  }
}

TEST(Heap, NotANumberKeysEnd) {
  // Unordered keys make every comparison false; build and removal must
  // still end and keep the rows a permutation.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> key{nan, 1.0, nan, 0.5, nan, 2.0, nan};
  const int n = static_cast<int>(key.size());
  std::vector<int> idx{1, 2, 3, 4, 5, 6, 7};
  build(n, idx, key);
  int size = n;
  for (int k = 0; k < n; ++k) remove_top(size, idx, key);
  EXPECT_EQ(size, 0);
  std::sort(idx.begin(), idx.end());
  EXPECT_EQ(idx, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace

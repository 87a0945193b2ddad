// The registry list: append order, and appends between traversals.
#include "shading/List.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the values out in visiting order, so that a test can compare a whole traversal with one
// vector.
std::vector<int> visit(List<int>& list) {
    std::vector<int> seen;
    list.forEach([&](int* item) { seen.push_back(*item); });
    return seen;
}

TEST(List, NewListIsOneSentinelAndVisitsNothing) {
    List<int> list;
    EXPECT_EQ(list.head, list.cursor);
    EXPECT_EQ(list.head->item, nullptr);
    EXPECT_EQ(list.head->next, nullptr);
    EXPECT_TRUE(visit(list).empty());
}

TEST(List, TraversalVisitsInAppendOrderAndAppendsAfterItLandAtTheEnd) {
    // The list is given addresses, so the values are declared first and outlive it.
    int values[4] = {1, 2, 3, 4};
    List<int> list;
    list.append(&values[0]);
    list.append(&values[1]);
    EXPECT_EQ(visit(list), (std::vector<int>{1, 2}));
    // Repeated on purpose: one traversal must not change what the next one sees.
    EXPECT_EQ(visit(list), (std::vector<int>{1, 2}));
    list.append(&values[2]);
    list.append(&values[3]);
    EXPECT_EQ(visit(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.cursor->item, nullptr) << "the cursor rests on the sentinel";
}

}  // namespace

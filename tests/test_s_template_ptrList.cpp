/*
 * Tests PtrList through ItemList, which supplies each item's key by overriding GetKey and adds
 * items by passing a local Item to Add. The tests read those keys back after the local is gone.
 * Keys walks the nodes from the head, checks the prev links and the count on the way, and returns
 * the keys in list order. GetAt keeps a cursor: the tests show which misses stay silent and which
 * log a line, and that appending in sorted order and Sort both drop the cursor. LogCapture counts
 * the logged miss lines by their shared prefix.
 */
#include "dynList/s_template_ptrList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log_capture.h"

namespace {

struct Item {
    int64_t key;
    int32_t value;
};

// The first argument decides whether a miss is logged: against a capture at level 3, a list at
// level 4 stays silent and a list at level 3 writes its line.
class ItemList : public PtrList<Item> {
public:
    ItemList(int32_t notFoundLevel = 2, const char* name = "items")
        : PtrList<Item>(notFoundLevel, name) {}
    // Ordering uses this key. By default an item whose key is already present replaces the data of
    // the existing node, as EqualKeyReplacesInPlace shows.
    int64_t GetKey(const Item* item) const override { return item->key; }

    void AddItem(int64_t key, int32_t value = 0) {
        Item item = {key, value};
        Add(&item);
    }
};

// Two items are the same only when key and value agree, so equal keys can coexist and the
// stability of the sort shows.
class PairList : public ItemList {
public:
    // With this rule, two items with key 2 but different values are both kept, and Add appends the
    // second instead of replacing the first.
    bool IsEqual(const Item* a, const Item* b) const override {
        return a->key == b->key && a->value == b->value;
    }
};

// Keys from head to tail, checking on the way that the prev links mirror the next links.
std::vector<int64_t> Keys(const ItemList& list) {
    std::vector<int64_t> keys;
    const ItemList::Node* prev = nullptr;
    for (ItemList::Node* node = list.GetFirst(); node != nullptr; node = node->GetNext()) {
        EXPECT_EQ(prev, node->GetPrev());
        keys.push_back(node->GetData()->key);
        prev = node;
    }
    // The number of nodes reached from the head must match the stored count.
    EXPECT_EQ(keys.size(), list.GetCount());
    return keys;
}

// Prefix of every miss line, so counting it gives the total number of logged misses.
const char kNotFound[] = "** Didn't find element at pos: ";

}  // namespace

// Ids come from a counter that Clear does not reset: 1 and 2 before Clear, then 3 after it.
TEST(PtrList, IdsStartAtOneAndSurviveClear) {
    ItemList list;
    EXPECT_EQ(1, list.NextId());
    EXPECT_EQ(2, list.NextId());
    list.AddItem(7);
    list.Clear();
    EXPECT_EQ(0u, list.GetCount());
    EXPECT_EQ(nullptr, list.GetFirst());
    EXPECT_EQ(nullptr, list.GetAt(0));
    EXPECT_EQ(3, list.NextId());
}

// A second item with key 20 overwrites the value in the existing middle node. The node pointer is
// the same, and the count stays at 3.
TEST(PtrList, EqualKeyReplacesInPlace) {
    ItemList list;
    list.AddItem(10, 1);
    list.AddItem(20, 2);
    list.AddItem(30, 3);
    ItemList::Node* middle = list.GetAt(1);
    list.AddItem(20, 99);
    EXPECT_EQ(3u, list.GetCount());
    EXPECT_EQ((std::vector<int64_t>{10, 20, 30}), Keys(list));
    EXPECT_EQ(middle, list.GetAt(1));
    EXPECT_EQ(99, middle->GetData()->value);
}

// Each row continues from the cursor the previous rows left behind.
TEST(PtrList, GetAtFollowsTheCursorRules) {
    LogCapture log(3);
    ItemList list(2, "items");
    list.AddItem(10);
    list.AddItem(20);
    list.AddItem(30);
    struct Step {
        int32_t index;
        int64_t key;  // -1: NULL expected
        bool logged;
    };
    // Rule traced by the rows: an index one step from the cursor, forward or back, is silent even
    // when it falls off either end. A miss leaves the cursor where it was. An index further away
    // logs a miss: 5 when the cursor is at 2, and 3 when the cursor is at 0, although 3 is only
    // one past the tail.
    const Step steps[] = {
        {0, 10, false},   // walk
        {1, 20, false},   // step forward
        {2, 30, false},   // step forward
        {3, -1, false},   // step past the tail: silent
        {2, 30, false},   // cursor unchanged
        {1, 20, false},   // step back
        {0, 10, false},   // step back
        {-1, -1, false},  // step before the head: silent
        {0, 10, false},   // cursor unchanged
        {2, 30, false},   // walk
        {5, -1, true},    // far miss
        {0, 10, false},   // walk
        {3, -1, true},    // far miss past the tail
        {-4, -1, true},   // negative far miss
    };
    // Running total of the miss lines the rows so far should have produced.
    int expectedLines = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        ItemList::Node* node = list.GetAt(step.index);
        if (step.key < 0) {
            EXPECT_EQ(nullptr, node);
        } else {
            ASSERT_NE(nullptr, node);
            EXPECT_EQ(step.key, node->GetData()->key);
        }
        expectedLines += step.logged ? 1 : 0;
        EXPECT_EQ(expectedLines, log.Count(kNotFound));
    }
    EXPECT_EQ(1, log.Count("** Didn't find element at pos: 5 in list items"));
    EXPECT_EQ(1, log.Count("** Didn't find element at pos: -4 in list items"));
}

// Only the level-3 list writes its line. The list with a null name still logs, with nothing after
// "in list ".
TEST(PtrList, MissIsLoggedAtTheListsLevelOnly) {
    LogCapture log(3);
    ItemList quiet(4, "quiet");
    ItemList unnamed(3, nullptr);
    EXPECT_EQ(nullptr, quiet.GetAt(1));
    EXPECT_EQ(nullptr, unnamed.GetAt(1));
    EXPECT_EQ(0, log.Count("in list quiet"));
    EXPECT_EQ(1, log.Count(":  3 : ** Didn't find element at pos: 1 in list "));
}

// The cursor sits on 30 at index 1. After 10 is sorted in front, index 1 holds 20. That is only
// correct if the cursor's position was dropped rather than kept for the old node.
TEST(PtrList, AppendDropsTheCursor) {
    ItemList list;
    list.SetSorted(true);
    list.AddItem(20);
    list.AddItem(30);
    ASSERT_EQ(30, list.GetAt(1)->GetData()->key);
    list.AddItem(10);  // sorts in front of the cursor's node
    EXPECT_EQ(20, list.GetAt(1)->GetData()->key);
    EXPECT_EQ(10, list.GetAt(0)->GetData()->key);
}

// Before the sort, index 0 holds 3. After it, the cursor must not return the stale node at that
// position.
TEST(PtrList, SortDropsTheCursor) {
    ItemList list;
    list.AddItem(3);
    list.AddItem(1);
    list.AddItem(2);
    ASSERT_EQ(3, list.GetAt(0)->GetData()->key);
    list.Sort();
    EXPECT_EQ(1, list.GetAt(0)->GetData()->key);
    EXPECT_EQ(3, list.GetAt(2)->GetData()->key);
}

// Each Add keeps the keys in order. INT64_MIN and INT64_MAX land at the two ends, so the order
// holds across the full int64 range.
TEST(PtrList, SortedListSortsOnEveryAdd) {
    ItemList list;
    list.SetSorted(true);
    list.AddItem(3);
    EXPECT_EQ((std::vector<int64_t>{3}), Keys(list));
    list.AddItem(1);
    EXPECT_EQ((std::vector<int64_t>{1, 3}), Keys(list));
    list.AddItem(2);
    EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), Keys(list));
    list.AddItem(INT64_MIN);
    list.AddItem(-5);
    list.AddItem(INT64_MAX);
    EXPECT_EQ((std::vector<int64_t>{INT64_MIN, -5, 1, 2, 3, INT64_MAX}), Keys(list));
    EXPECT_EQ(INT64_MAX, list.GetAt(5)->GetData()->key);
}

// Without SetSorted, items stay in the order they were added, negative keys included.
TEST(PtrList, UnsortedListKeepsInsertionOrder) {
    ItemList list;
    for (int64_t key : {5, -1, 3}) list.AddItem(key);
    EXPECT_EQ((std::vector<int64_t>{5, -1, 3}), Keys(list));
}

// Stable sort by key: (2,1),(1,2),(2,3),(1,4),(0,5) becomes (0,5),(1,2),(1,4),(2,1),(2,3), so the
// values read 5,2,4,1,3. The old head (2,1) ends at index 3 as the same node object, and the new
// head's prev is null.
TEST(PtrList, SortIsStableAndRelinksTheSameNodes) {
    PairList list;
    const Item items[] = {{2, 1}, {1, 2}, {2, 3}, {1, 4}, {0, 5}};
    for (const Item& item : items) list.Add(&item);
    ItemList::Node* first = list.GetFirst();
    list.Sort();
    std::vector<int32_t> values;
    for (ItemList::Node* node = list.GetFirst(); node != nullptr; node = node->GetNext()) {
        values.push_back(node->GetData()->value);
    }
    EXPECT_EQ((std::vector<int32_t>{5, 2, 4, 1, 3}), values);
    EXPECT_EQ((std::vector<int64_t>{0, 1, 1, 2, 2}), Keys(list));
    EXPECT_EQ(first, list.GetAt(3));
    EXPECT_EQ(nullptr, list.GetFirst()->GetPrev());
}

// A default Node has zeroed data and null links, and its data lies at the node's own address.
TEST(PtrList, NodeStartsZeroed) {
    ItemList::Node node;
    EXPECT_EQ(0, node.GetData()->key);
    EXPECT_EQ(0, node.GetData()->value);
    EXPECT_EQ(nullptr, node.GetNext());
    EXPECT_EQ(nullptr, node.GetPrev());
    EXPECT_EQ(static_cast<void*>(&node), static_cast<void*>(node.GetData()));
}

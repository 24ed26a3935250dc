// The list template: a doubly linked list of heap copies of fixed-size elements. Elements are
// compared only through their signed 64-bit key (GetKey, supplied by the derived list); Add
// replaces the element with an equal key instead of adding a second one, found through an index
// of keys beside the list, so filling a list costs constant time per element. Index access goes
// through a cached cursor, so stepping through consecutive indices costs one link per call.
// Lists are single-threaded, never copied, and destroyed through the virtual destructor.
// An element's key must not be changed through GetData: the index would no longer find it.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "memsafe/s_tracked.h"

#pragma push_macro("TRACE_UNIT")
#undef TRACE_UNIT
#define TRACE_UNIT "dynList/s_template_ptrList"

template <class T>
class PtrList {
    // Elements are copied and zeroed bytewise.
    static_assert(std::is_trivially_copyable<T>::value, "PtrList elements must be plain records");

public:
    // One list node; the element comes first, so a node pointer is also an element pointer.
    class Node {
    public:
        Node() { Zero(); }
        ~Node() { Zero(); }

        T* GetData() { return &m_data; }
        const T* GetData() const { return &m_data; }
        Node* GetNext() const { return m_next; }
        Node* GetPrev() const { return m_prev; }
        void SetNext(Node* next) { m_next = next; }
        void SetPrev(Node* prev) { m_prev = prev; }
        void SetData(const T* data) { memcpy(&m_data, data, sizeof(T)); }

    private:
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        void Zero() {
            memset(&m_data, 0, sizeof(T));
            m_prev = nullptr;
            m_next = nullptr;
        }

        T m_data;
        Node* m_prev;
        Node* m_next;
    };

    static const int kNameSize = 40;

    // Empty, unsorted list; name (NULL: none, cut to 39 characters) appears in GetAt's
    // not-found line, which is written at notFoundLevel.
    PtrList(int32_t notFoundLevel, const char* name) : m_notFoundLevel(notFoundLevel) {
        g_strUtil.Copy(m_name, kNameSize, name);
    }

    // Frees every node.
    virtual ~PtrList() { Clear(); }

    // The element's key; supplied by the derived list.
    virtual int64_t GetKey(const T* item) const = 0;
    // A derived list may narrow IsEqual to an equivalence among elements of equal keys; it must
    // never call elements of different keys equal.
    virtual bool IsEqual(const T* a, const T* b) const { return GetKey(a) == GetKey(b); }
    virtual bool IsLess(const T* a, const T* b) const { return GetKey(a) < GetKey(b); }

    // Overwrites the first element whose key equals item's (order, count and cursor stay);
    // otherwise appends a copy, dropping the cursor, and re-sorts a sorted list. A failed
    // allocation is reported and leaves the list as it was. item NULL adds nothing.
    void Add(const T* item) {
        TRACE_BEGIN
        if (item == nullptr) return;
        const int64_t key = GetKey(item);
        // Existing elements are pairwise unequal, so at most one of the same key can match.
        const auto sameKey = m_index.equal_range(key);
        for (auto it = sameKey.first; it != sameKey.second; ++it) {
            if (IsEqual(it->second->GetData(), item)) {
                it->second->SetData(item);
                return;
            }
        }
        Node* node = NewTracked<Node>(TRACE_UNIT, __LINE__);
        if (node == nullptr) return;
        try {
            m_index.emplace(key, node);
        } catch (...) {
            DeleteTracked(node, TRACE_UNIT, __LINE__);  // the list stays as it was
            throw;
        }
        node->SetData(item);
        DropCursor();
        Append(node);
        ++m_count;
        if (m_sorted) Sort();
        TRACE_END()
    }

    // Hands out ids 1, 2, 3, ...; Clear does not restart them, so ids stay unique.
    int64_t NextId() { return m_nextId++; }

    // Frees every node; the list is empty and holds no cursor afterwards.
    void Clear() {
        TRACE_BEGIN
        Node* node = m_head;
        while (node != nullptr) {
            Node* next = node->GetNext();
            DeleteTracked(node, TRACE_UNIT, __LINE__);
            node = next;
        }
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
        m_index.clear();
        DropCursor();
        TRACE_END()
    }

    // The node at index (0 = head), or NULL. A step of one from the last returned index
    // follows a link and is silent at the list's ends; any other index walks from the head and,
    // when out of range (negative included), logs its miss at the list's not-found level.
    Node* GetAt(int32_t index) {
        TRACE_BEGIN
        if (m_cursor != nullptr) {
            if (index == m_cursorIndex) return m_cursor;
            if (index == m_cursorIndex - 1) return StepCursor(m_cursor->GetPrev(), index);
            if (index == m_cursorIndex + 1) return StepCursor(m_cursor->GetNext(), index);
        }
        int32_t position = 0;
        for (Node* node = m_head; node != nullptr; node = node->GetNext(), ++position) {
            if (position == index) {
                m_cursor = node;
                m_cursorIndex = index;
                return node;
            }
        }
        g_log.Write(m_notFoundLevel, TRACE_UNIT, __LINE__,
                    "** Didn't find element at pos: %i in list %s", index, m_name);
        return nullptr;
        TRACE_END(nullptr)
    }

    uint32_t GetCount() const { return m_count; }
    Node* GetFirst() const { return m_head; }

    bool IsSorted() const { return m_sorted; }
    // A sorted list re-sorts itself after each append; switching it on sorts nothing yet.
    void SetSorted(bool sorted) { m_sorted = sorted; }

    // Stable ascending sort by IsLess: relinks the nodes (none is copied) and drops the
    // cursor, whose index would no longer match its node.
    void Sort() {
        TRACE_BEGIN
        DropCursor();
        if (m_count < 2) return;
        Node* sortedHead = nullptr;
        Node* sortedTail = nullptr;
        while (m_head != nullptr) {
            Node* smallest = m_head;
            for (Node* node = m_head->GetNext(); node != nullptr; node = node->GetNext()) {
                if (IsLess(node->GetData(), smallest->GetData())) smallest = node;
            }
            Unlink(smallest);
            smallest->SetPrev(sortedTail);
            if (sortedTail != nullptr)
                sortedTail->SetNext(smallest);
            else
                sortedHead = smallest;
            sortedTail = smallest;
        }
        m_head = sortedHead;
        m_tail = sortedTail;
        TRACE_END()
    }

private:
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    void DropCursor() {
        m_cursor = nullptr;
        m_cursorIndex = -1;
    }

    // Moves the cursor to a neighbour; at the list's ends nothing moves and NULL comes back.
    Node* StepCursor(Node* neighbour, int32_t index) {
        if (neighbour == nullptr) return nullptr;
        m_cursor = neighbour;
        m_cursorIndex = index;
        return neighbour;
    }

    void Append(Node* node) {
        node->SetPrev(m_tail);
        node->SetNext(nullptr);
        if (m_tail != nullptr)
            m_tail->SetNext(node);
        else
            m_head = node;
        m_tail = node;
    }

    // Takes node out of the chain and clears its links.
    void Unlink(Node* node) {
        Node* prev = node->GetPrev();
        Node* next = node->GetNext();
        if (prev != nullptr)
            prev->SetNext(next);
        else
            m_head = next;
        if (next != nullptr)
            next->SetPrev(prev);
        else
            m_tail = prev;
        node->SetPrev(nullptr);
        node->SetNext(nullptr);
    }

    bool m_sorted = false;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint32_t m_count = 0;
    int32_t m_notFoundLevel;
    char m_name[kNameSize];
    Node* m_cursor = nullptr;
    int32_t m_cursorIndex = -1;
    int64_t m_nextId = 1;
    std::unordered_multimap<int64_t, Node*> m_index;  // every node by its element's key
};

#pragma pop_macro("TRACE_UNIT")

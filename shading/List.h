// The singly linked list behind every registry of the system: the scene's
// meshes, lights and surface shaders, and each technique's draw items.
//
// The list always ends in an empty sentinel node. An append stores the item
// in the node under the cursor and links a new sentinel behind it; a
// traversal starts at the head and runs to the sentinel, so the cursor rests
// on the sentinel again when the next append comes. Items are visited in the
// order they were appended. The list does not own its items.
#ifndef VELMORA_SHADING_LIST_H
#define VELMORA_SHADING_LIST_H

template <typename T>
struct ListNode {
    T* item;
    ListNode* next;
};

template <typename T>
class List {
public:
    List() : head(new ListNode<T>{nullptr, nullptr}), cursor(head) {}

    List(const List&) = delete;
    List& operator=(const List&) = delete;

    ~List() {
        while (head) {
            ListNode<T>* next = head->next;
            delete head;
            head = next;
        }
    }

    void append(T* item) {
        cursor->item = item;
        cursor->next = new ListNode<T>{nullptr, nullptr};
        cursor = cursor->next;
    }

    // Calls visit(item) for every item in append order. The cursor walks the
    // list, so nothing may be appended from inside visit.
    template <typename Visit>
    void forEach(Visit visit) {
        for (cursor = head; cursor->next; cursor = cursor->next) visit(cursor->item);
    }

    ListNode<T>* head;
    ListNode<T>* cursor;
};

#endif  // VELMORA_SHADING_LIST_H

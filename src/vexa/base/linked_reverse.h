// Lock-free posting lists are stacks: whoever takes one in a single step
// gets it newest first and turns it around to run it in posting order.
#pragma once

namespace vedodado {

// Reverses the singly linked list that starts at `head` and is threaded
// through the member `next`; answers the new head.
template <class Node>
Node* ReverseLinked(Node* head, Node* Node::*next) {
  Node* reversed = nullptr;
  while (head) {
    Node* following = head->*next;
    head->*next = reversed;
    reversed = head;
    head = following;
  }
  return reversed;
}

}  // namespace vedodado

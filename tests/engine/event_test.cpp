// Event<Args...> follows C# event semantics.
#include "engine/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using engine::Event;

namespace {

// Records what each handler received. OnValue stores the value as it is and Other stores it
// negated, so the sign in got tells which method ran.
struct Listener {
  std::vector<int> got;
  void OnValue(int v) { got.push_back(v); }
  void Other(int v) { got.push_back(-v); }
};

TEST(Event, SameHandlerTwiceRunsTwiceAndRemovingOneKeepsTheOther) {
  Event<int> e;
  Listener l;
  e.Add(&l, &Listener::OnValue);
  // The same object and method again makes a second entry, which is not merged with the first:
  // Invoke(1) records 1 twice.
  e.Add(&l, &Listener::OnValue);
  e.Invoke(1);
  EXPECT_EQ(l.got, (std::vector<int>{1, 1}));
  EXPECT_TRUE(e.Remove(&l, &Listener::OnValue));
  e.Invoke(2);
  EXPECT_EQ(l.got, (std::vector<int>{1, 1, 2}));
  EXPECT_TRUE(e.Remove(&l, &Listener::OnValue));
  // Two adds are used up by two removes, so the third finds no match and returns false.
  EXPECT_FALSE(e.Remove(&l, &Listener::OnValue));
  EXPECT_TRUE(e.Empty());
}

TEST(Event, RemoveMatchesObjectAndMethod) {
  Event<int> e;
  Listener a, b;
  e.Add(&a, &Listener::OnValue);
  e.Add(&a, &Listener::Other);
  e.Add(&b, &Listener::OnValue);
  e.Remove(&a, &Listener::OnValue);
  e.Invoke(3);
  EXPECT_EQ(a.got, (std::vector<int>{-3}));
  EXPECT_EQ(b.got, (std::vector<int>{3}));
}

TEST(Event, LambdasAreRemovedByTheirSubscription) {
  Event<> e;
  int calls = 0;
  // A lambda has no object and method to match, so the value returned by Add identifies it. The
  // steps of 1 and 10 show in the total which handlers ran.
  auto first = e.Add([&] { calls += 1; });
  e.Add([&] { calls += 10; });
  e.Remove(first);
  e.Invoke();
  EXPECT_EQ(calls, 10);
}

TEST(Event, ChangesDuringInvokeApplyFromTheNextInvoke) {
  Event<> e;
  std::vector<std::string> order;
  // Declared before the first handler, which captures it by reference and reads it only when
  // invoked, after the assignment below.
  engine::Subscription second = 0;
  e.Add([&] {
    order.push_back("first");
    e.Remove(second);                          // removed during the invoke: skipped at once
    e.Add([&] { order.push_back("added"); });  // added during the invoke: next time
  });
  second = e.Add([&] { order.push_back("second"); });
  e.Invoke();
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));
  order.clear();
  // The first handler adds another "added" here too, which again waits, so the list holds one and
  // not two.
  e.Invoke();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "added"}));
}

TEST(Event, HandlerMayRemoveItselfWhileRunning) {
  Event<> e;
  int calls = 0;
  engine::Subscription self = 0;
  self = e.Add([&] {
    ++calls;
    e.Remove(self);
  });
  e.Invoke();
  e.Invoke();
  EXPECT_EQ(calls, 1);
}

TEST(Event, RemoveAllDropsEveryHandlerOfAnObject) {
  Event<int> e;
  Listener a, b;
  e.Add(&a, &Listener::OnValue);
  e.Add(&a, &Listener::Other);
  e.Add(&b, &Listener::OnValue);
  e.RemoveAll(&a);
  e.Invoke(5);
  EXPECT_TRUE(a.got.empty());
  EXPECT_EQ(e.Count(), 1u);
}

}  // namespace

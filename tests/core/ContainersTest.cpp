// Array, HashMap, Dictionary, Set and Queue: growth, failure behaviour and ownership.
#include <gtest/gtest.h>

#include <memory>

#include "core/lang/Array.h"
#include "core/lang/Dictionary.h"
#include "core/lang/HashMap.h"
#include "core/lang/Queue.h"
#include "core/lang/Set.h"
#include "core/lang/String.h"

using gt::core::Array;
using gt::core::Dictionary;
using gt::core::HashMap;
using gt::core::OutOfRangeException;
using gt::core::Queue;
using gt::core::Set;
using gt::core::String;

namespace {

// Counts live instances so that leaks and double destruction show.
struct Tracked {
  // Every constructor adds one and the destructor subtracts one. A leak leaves the count above 0
  // after the scope, and a double destruction drives it below 0.
  static int live;
  int value;
  Tracked() : value(-1) { ++live; }
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& o) : value(o.value) { ++live; }
  Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
  // Assignment copies only value and leaves live alone, since no object is created.
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) = default;
  ~Tracked() { --live; }
  bool operator==(const Tracked& o) const { return value == o.value; }
};
int Tracked::live = 0;

// Capacity starts at 0, jumps to 32 on the first append, then doubles: the 33rd append gives 64,
// and reserve(65) gives 128.
TEST(ArrayGrowth, CapacityStepsAndElementLifetimes) {
  {
    Array<Tracked> a;
    EXPECT_EQ(a.capacity(), 0);
    for (int i = 0; i < 32; ++i) a.append(Tracked(i));
    EXPECT_EQ(a.capacity(), 32);
    a.append(Tracked(32));  // the 33rd element
    EXPECT_EQ(a.capacity(), 64);
    EXPECT_EQ(Tracked::live, 33);
    for (int i = 0; i < a.count(); ++i) ASSERT_EQ(a[i].value, i);
    a.reserve(65);
    EXPECT_EQ(a.capacity(), 128);
    // removeAt(0, 3) destroys three elements (live goes from 33 to 30) and shifts the rest down,
    // so value 3 becomes index 0.
    a.removeAt(0, 3);
    EXPECT_EQ(a.count(), 30);
    EXPECT_EQ(a[0].value, 3);
    EXPECT_EQ(Tracked::live, 30);
    // Growing default-constructs the new elements (value -1). Shrinking to 5 destroys the other
    // 35.
    a.resize(40);
    EXPECT_EQ(a[39].value, -1);  // default-constructed
    a.resize(5);
    EXPECT_EQ(Tracked::live, 5);
    Array<Tracked> copy(a);
    EXPECT_EQ(Tracked::live, 10);
    // Assigning an empty array destroys the 5 elements the copy held.
    copy = Array<Tracked>();
    EXPECT_EQ(Tracked::live, 5);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(ArrayGrowth, AppendingAnElementOfTheSameArrayDuringGrowth) {
  Array<String> a;
  for (int i = 0; i < 32; ++i) a.append(String::valueOf(i));
  // The array holds 32 elements at a capacity of 32, so this append reallocates while a[5] still
  // refers into the old storage. The new element has to be built before that storage is released.
  a.append(a[5]);  // reallocation moves a[5] while the new element is being made
  EXPECT_EQ(a.last(), u"5");
  // insert at 0 shifts every element while its argument refers to the last one.
  a.insert(0, a.last());
  EXPECT_EQ(a.first(), u"5");
  EXPECT_EQ(a.count(), 34);
}

TEST(ArrayAccess, ErrorsAndEditing) {
  Array<int> a{1, 2, 3};
  // -1, count and anything beyond are rejected by both operator[] and removeAt.
  const struct { int index; } bad[] = {{-1}, {3}, {100}};
  for (const auto& c : bad) {
    EXPECT_THROW(a[c.index], OutOfRangeException);
    EXPECT_THROW(a.removeAt(c.index), OutOfRangeException);
  }
  try {
    a.resize(-1);
    FAIL();
  } catch (const OutOfRangeException& e) {
    // For resize, the upper end of the reported range is the largest int.
    EXPECT_EQ(e.getMessage(), u"OutOfRangeException. Index -1 out of range [0, 2147483647)");
  }
  EXPECT_THROW(Array<int>().first(), OutOfRangeException);
  a.insert(1, 9);
  // insert clamps the position, so -5 acts as 0 and 99 appends at the end.
  a.insert(-5, 0);
  a.insert(99, 4);
  EXPECT_EQ(a, (Array<int>{0, 1, 9, 2, 3, 4}));
  a.removeAt(4, 99);  // count cut at the end
  EXPECT_EQ(a, (Array<int>{0, 1, 9, 2}));
  EXPECT_TRUE(a.remove(9));
  EXPECT_FALSE(a.remove(9));
  EXPECT_EQ(a.indexOf(2), 2);
  int sum = 0;
  for (int v : a) sum += v;
  EXPECT_EQ(sum, 3);
  a.clear();
  EXPECT_TRUE(a.isEmpty());
  // clear drops the elements but keeps the storage; the first allocation, 32, is still in place.
  EXPECT_EQ(a.capacity(), 32);
}

TEST(HashMapTable, FirstBucketCountLoadFactorAndOperations) {
  HashMap<int, String> map;
  // A new map starts with 11 buckets. It grows only when the count would exceed the bucket count,
  // so 11 entries stay in 11 buckets and the 12th causes growth.
  EXPECT_EQ(map.bucketCount(), 11);
  for (int i = 0; i < 11; ++i) map[i] = String::valueOf(i);
  EXPECT_EQ(map.bucketCount(), 11);  // load factor 1.0 reached, not exceeded
  map[11] = u"11";
  EXPECT_GT(map.bucketCount(), 11);
  EXPECT_EQ(map.count(), 12);

  Dictionary<int> d;
  EXPECT_EQ(d.bucketCount(), 11);
  EXPECT_EQ(d.find(u"a"), nullptr);
  // operator[] inserts a default value for a missing key, whereas find returns null and get
  // returns the given fallback.
  EXPECT_EQ(d[u"a"], 0);  // access inserts a default value
  EXPECT_EQ(d.count(), 1);
  d.set(u"a", 5);
  d.set(u"b", 6);
  EXPECT_EQ(*d.find(u"a"), 5);
  EXPECT_EQ(d.get(u"zz", -1), -1);
  EXPECT_TRUE(d.remove(u"a"));
  EXPECT_FALSE(d.remove(u"a"));
  EXPECT_FALSE(d.contains(u"a"));
  int visited = 0;
  for (const auto& entry : d) {
    EXPECT_EQ(entry.first, u"b");
    EXPECT_EQ(entry.second, 6);
    ++visited;
  }
  EXPECT_EQ(visited, 1);
  // The copy is independent: adding "c" to it leaves d at one entry.
  Dictionary<int> copy(d);
  copy[u"c"] = 1;
  EXPECT_EQ(d.count(), 1);
  EXPECT_NE(copy, d);
  Dictionary<int> moved(std::move(copy));
  EXPECT_EQ(moved.count(), 2);
  EXPECT_EQ(moved.keys().count(), 2);
  d.clear();
  EXPECT_TRUE(d.isEmpty());
}

// The bucket of a String key is a hash with multiplier 5 over its UTF-16 code units, taken modulo
// 11. For example, "ab" gives 97 * 5 + 98 = 583, which is 0 mod 11, and the empty key gives 0.
TEST(HashMapTable, StringKeysUseTheStringHashForBuckets) {
  Dictionary<int> d;
  const struct {
    const char16_t* key;
    int bucket;
  } cases[] = {{u"ab", (97 * 5 + 98) % 11},
               {u"a", 97 % 11},
               {u"", 0},
               {u"xyz", ((120 * 5 + 121) * 5 + 122) % 11}};
  for (const auto& c : cases) EXPECT_EQ(d.bucketOf(c.key), c.bucket) << String(c.key);
}

TEST(SetAndQueue, OrderAndFifo) {
  // Duplicates are dropped, and iteration runs in ascending order, not insertion order: after "b"
  // is removed, the walk gives "ac".
  Set<char16_t> s{u'c', u'a', u'b', u'a'};
  EXPECT_EQ(s.count(), 3);
  EXPECT_FALSE(s.insert(u'a'));
  EXPECT_TRUE(s.contains(u'b'));
  EXPECT_TRUE(s.remove(u'b'));
  String ordered;
  for (char16_t u : s) ordered.append(u);
  EXPECT_EQ(ordered, u"ac");

  // The queue holds move-only elements. pop moves the front into out, or returns false on an empty
  // queue and leaves out null. peek returns a pointer to the front, or null when the queue is
  // empty.
  Queue<std::unique_ptr<int>> q;
  std::unique_ptr<int> out;
  EXPECT_FALSE(q.pop(out));
  EXPECT_EQ(out, nullptr);
  for (int i = 0; i < 3; ++i) q.push(std::make_unique<int>(i));
  EXPECT_EQ(q.count(), 3);
  EXPECT_EQ(**q.peek(), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(*out, i);
  }
  EXPECT_TRUE(q.isEmpty());
  EXPECT_EQ(q.peek(), nullptr);
  q.push(std::make_unique<int>(7));
  q.clear();
  EXPECT_EQ(q.count(), 0);
}

}  // namespace

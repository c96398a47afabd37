// The pools that the bucket and hash node objects of a tree come from. In a
// file of their own: a compiler that inlined the pool into the tree code
// would see a block from the pool released by the class's operator delete
// and warn of a mismatch.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "PrefixTree.h"
#include "macros.h"

namespace {

static_assert(sizeof(PrefixNodeArray) % alignof(PrefixNodeArray) == 0, "");
static_assert(sizeof(HashNode) % alignof(HashNode) == 0, "");
static_assert(sizeof(PrefixNodeArray) >= sizeof(void*), "");
static_assert(sizeof(HashNode) >= sizeof(void*), "");
static_assert(alignof(PrefixNodeArray) <= alignof(std::max_align_t), "");
static_assert(alignof(HashNode) <= alignof(std::max_align_t), "");
static_assert(sizeof(PrefixNodeArray) % alignof(HashNode) == 0 &&
                  sizeof(HashNode) % alignof(PrefixNodeArray) == 0,
              "blocks of both kinds are carved one after another");

constexpr std::size_t kBlockBytes[2] = {sizeof(PrefixNodeArray),
                                        sizeof(HashNode)};

// What opens a slab (or, under AddressSanitizer, each block).
struct Header {
  NodePool* pool;
  void* nextSlab;  // the slab made before this one, or null
  std::uint64_t mark;  // kMark: a node found its header
};
// An object that did not come from a pool (one on the stack, say) has no
// header; the mark turns a child created through it into a clear report.
constexpr std::uint64_t kMark = 0x4e6f6465506f6f6cULL;
// Blocks start this far into a slab or behind a block's header.
constexpr std::size_t kHeaderBytes = 2 * alignof(std::max_align_t);
static_assert(sizeof(Header) <= kHeaderBytes, "");

Header* HeaderOf(const void* block) {
#ifdef UNDER_ADDRESS_SANITIZER
  return reinterpret_cast<Header*>(
      const_cast<char*>(static_cast<const char*>(block)) - kHeaderBytes);
#else
  return reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(block) &
                                   ~(NodePool::kSlabBytes - 1));
#endif
}

#ifndef UNDER_ADDRESS_SANITIZER
// kSlabBytes of fresh memory aligned to its size. Mapped apart from the
// heap, so that munmap gives it back to the system whatever else the
// process allocated around it.
void* AlignedSlab();

// Every block of a slab is used before the next slab is made, so its pages
// are faulted in at once (one call instead of a fault per page; a kernel
// without the advice faults them one by one as before).
void* MapSlab() {
  void* slab = AlignedSlab();
#ifdef MADV_POPULATE_WRITE
  madvise(slab, NodePool::kSlabBytes, MADV_POPULATE_WRITE);
#endif
  return slab;
}

void* AlignedSlab() {
  constexpr std::size_t S = NodePool::kSlabBytes;
  const int prot = PROT_READ | PROT_WRITE;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  // New mappings usually land right below the last one, so a slab that
  // follows an aligned one is often aligned already.
  void* p = mmap(nullptr, S, prot, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  if ((reinterpret_cast<std::uintptr_t>(p) & (S - 1)) == 0) return p;
  munmap(p, S);
  // Twice the size holds an aligned slab; the highest one is taken, next to
  // the mapping above, and the rest is given back.
  p = mmap(nullptr, 2 * S, prot, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = start + 2 * S;
  const std::uintptr_t slab = (end - S) & ~(S - 1);
  if (slab > start) munmap(p, slab - start);
  if (slab + S < end) munmap(reinterpret_cast<void*>(slab + S), end - slab - S);
  return reinterpret_cast<void*>(slab);
}
#endif

}  // namespace

NodePool::~NodePool() {
  void* slab = slabs_;
  while (slab != nullptr) {
    void* before = static_cast<Header*>(slab)->nextSlab;
    munmap(slab, kSlabBytes);
    slab = before;
  }
}

void* NodePool::Get(Kind kind) {
  const std::size_t size = kBlockBytes[kind];
#ifdef UNDER_ADDRESS_SANITIZER
  char* base = static_cast<char*>(::operator new(kHeaderBytes + size));
  Header* header = reinterpret_cast<Header*>(base);
  header->pool = this;
  header->nextSlab = nullptr;
  header->mark = kMark;
  return base + kHeaderBytes;
#else
  if (free_[kind] != nullptr) {
    void* block = free_[kind];
    free_[kind] = *static_cast<void**>(block);
    return block;
  }
  if (left_ < size) NewSlab();
  void* block = next_;
  next_ += size;
  left_ -= size;
  return block;
#endif
}

void NodePool::Put(void* block, Kind kind) {
  if (block == nullptr) return;
#ifdef UNDER_ADDRESS_SANITIZER
  (void)kind;
  ::operator delete(reinterpret_cast<char*>(HeaderOf(block)));
#else
  NodePool* pool = HeaderOf(block)->pool;
  *static_cast<void**>(block) = pool->free_[kind];
  pool->free_[kind] = block;
#endif
}

NodePool* NodePool::Of(const void* block) {
  const Header* header = HeaderOf(block);
  CHECK_AT("PT/NodePool", header->mark == kMark);
  return header->pool;
}

void NodePool::NewSlab() {
#ifndef UNDER_ADDRESS_SANITIZER
  char* slab = static_cast<char*>(MapSlab());
  Header* header = reinterpret_cast<Header*>(slab);
  header->pool = this;
  header->nextSlab = slabs_;
  header->mark = kMark;
  slabs_ = slab;
  next_ = slab + kHeaderBytes;
  left_ = kSlabBytes - kHeaderBytes;
#endif
}

void* PrefixNodeArray::operator new(std::size_t size, NodePool* pool) {
  CHECK_AT("PT/NodePool", size == sizeof(PrefixNodeArray));
  return pool->Get(NodePool::kBucket);
}

void PrefixNodeArray::operator delete(void* p, NodePool*) {
  NodePool::Put(p, NodePool::kBucket);
}

void PrefixNodeArray::operator delete(void* p) {
  NodePool::Put(p, NodePool::kBucket);
}

void* HashNode::operator new(std::size_t size, NodePool* pool) {
  CHECK_AT("PT/NodePool", size == sizeof(HashNode));
  return pool->Get(NodePool::kHashNode);
}

void HashNode::operator delete(void* p, NodePool*) {
  NodePool::Put(p, NodePool::kHashNode);
}

void HashNode::operator delete(void* p) {
  NodePool::Put(p, NodePool::kHashNode);
}

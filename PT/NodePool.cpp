// The pools that the bucket and hash node objects of every tree come from.
// In a file of their own: a compiler that inlined the pool into the tree
// code would see a block from the pool released by the class's operator
// delete and warn of a mismatch.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "PrefixTree.h"
#include "macros.h"

namespace {

// Fixed-size blocks carved from slabs; a released block is reused by the
// next request. Slabs are kept (chained through their first word) until the
// process ends. Under AddressSanitizer each block is a separate allocation,
// so that misuse of a released node is still caught.
class BlockPool {
 public:
  explicit constexpr BlockPool(std::size_t size) : size_(size) {}

  void* Get() {
#ifdef UNDER_ADDRESS_SANITIZER
    return ::operator new(size_);
#else
    if (free_ != nullptr) {
      void* block = free_;
      free_ = *static_cast<void**>(block);
      return block;
    }
    if (left_ < size_) NewSlab();
    void* block = next_;
    next_ += size_;
    left_ -= size_;
    return block;
#endif
  }

  void Put(void* block) {
    if (block == nullptr) return;
#ifdef UNDER_ADDRESS_SANITIZER
    ::operator delete(block);
#else
    *static_cast<void**>(block) = free_;
    free_ = block;
#endif
  }

 private:
#ifndef UNDER_ADDRESS_SANITIZER
  static constexpr std::size_t kSlabBytes = 64 * 1024;

  void NewSlab() {
    char* slab = static_cast<char*>(std::malloc(kSlabBytes));
    if (slab == nullptr) throw std::bad_alloc();
    *reinterpret_cast<char**>(slab) = slabs_;
    slabs_ = slab;
    // The first block starts after the chain word, aligned for the blocks.
    next_ = slab + alignof(std::max_align_t);
    left_ = kSlabBytes - alignof(std::max_align_t);
  }
#endif

  std::size_t size_;
#ifndef UNDER_ADDRESS_SANITIZER
  void* free_ = nullptr;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  char* slabs_ = nullptr;
#endif
};

static_assert(sizeof(PrefixNodeArray) % alignof(PrefixNodeArray) == 0, "");
static_assert(sizeof(HashNode) % alignof(HashNode) == 0, "");
static_assert(sizeof(PrefixNodeArray) >= sizeof(void*), "");
static_assert(sizeof(HashNode) >= sizeof(void*), "");

// Pools that are never destroyed: a tree released during exit still finds
// them.
BlockPool& BucketPool() {
  static BlockPool* pool = new BlockPool(sizeof(PrefixNodeArray));
  return *pool;
}

BlockPool& HashNodePool() {
  static BlockPool* pool = new BlockPool(sizeof(HashNode));
  return *pool;
}

}  // namespace

void* PrefixNodeArray::operator new(std::size_t size) {
  CHECK_AT("PT/NodePool", size == sizeof(PrefixNodeArray));
  return BucketPool().Get();
}

void PrefixNodeArray::operator delete(void* p) { BucketPool().Put(p); }

void* HashNode::operator new(std::size_t size) {
  CHECK_AT("PT/NodePool", size == sizeof(HashNode));
  return HashNodePool().Get();
}

void HashNode::operator delete(void* p) { HashNodePool().Put(p); }

// The part every field, index and constraint definition shares (a name and a database-wide
// object id) and the owning, ordered list the definition lists are built on.
//
// Names compare with ASCII case folding, so a lookup never depends on the machine's locale;
// ids are -1 until the table layer hands them out.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm {

class TVLMDefStreamReader;
class TVLMDefStreamWriter;

inline constexpr size_t kVLMMaxObjectNameLength = 255;

// Equal after ASCII upper-casing.
bool VLMSameObjectName(std::string_view left, std::string_view right);

class TVLMMetaObjectDef {
 public:
  TVLMMetaObjectDef() = default;
  explicit TVLMMetaObjectDef(std::string name, int32_t objectID = -1)
      : name_(std::move(name)), objectID_(objectID) {}
  virtual ~TVLMMetaObjectDef() = default;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int32_t ObjectID() const { return objectID_; }
  void SetObjectID(int32_t objectID) { objectID_ = objectID; }

 protected:
  TVLMMetaObjectDef(const TVLMMetaObjectDef&) = default;
  TVLMMetaObjectDef& operator=(const TVLMMetaObjectDef&) = default;

  // The name as a short text, then the id.
  void WriteMeta(TVLMDefStreamWriter& out, int32_t nameError, int32_t idError) const;
  void ReadMeta(TVLMDefStreamReader& in, int32_t nameError, int32_t idError);

 private:
  std::string name_;
  int32_t objectID_ = -1;
};

// An ordered list that owns its items. T provides Clone() returning std::unique_ptr<T>.
template <typename T>
class TVLMMetaObjectDefs {
 public:
  TVLMMetaObjectDefs() = default;
  TVLMMetaObjectDefs(const TVLMMetaObjectDefs& other) { CopyItems(other); }
  TVLMMetaObjectDefs& operator=(const TVLMMetaObjectDefs& other) {
    if (this != &other) CopyItems(other);
    return *this;
  }
  TVLMMetaObjectDefs(TVLMMetaObjectDefs&&) noexcept = default;
  TVLMMetaObjectDefs& operator=(TVLMMetaObjectDefs&&) noexcept = default;
  virtual ~TVLMMetaObjectDefs() = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // REQUIRES: 0 <= index < Count().
  T& Item(int32_t index) {
    assert(index >= 0 && index < Count());
    return *items_[static_cast<size_t>(index)];
  }
  const T& Item(int32_t index) const {
    assert(index >= 0 && index < Count());
    return *items_[static_cast<size_t>(index)];
  }
  T& operator[](int32_t index) { return Item(index); }
  const T& operator[](int32_t index) const { return Item(index); }

  // Position of the first item with that name or id; -1 when none.
  int32_t IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (VLMSameObjectName(items_[i]->Name(), name)) return static_cast<int32_t>(i);
    return -1;
  }
  int32_t IndexOfID(int32_t objectID) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i]->ObjectID() == objectID) return static_cast<int32_t>(i);
    return -1;
  }
  T* FindName(std::string_view name) {
    int32_t i = IndexOfName(name);
    return i < 0 ? nullptr : &Item(i);
  }
  const T* FindName(std::string_view name) const {
    int32_t i = IndexOfName(name);
    return i < 0 ? nullptr : &Item(i);
  }
  T* FindID(int32_t objectID) {
    int32_t i = IndexOfID(objectID);
    return i < 0 ? nullptr : &Item(i);
  }
  const T* FindID(int32_t objectID) const {
    int32_t i = IndexOfID(objectID);
    return i < 0 ? nullptr : &Item(i);
  }

  // Appends and takes ownership; returns the item as its own type.
  template <typename U>
  U& Add(std::unique_ptr<U> item) {
    U& added = *item;
    items_.push_back(std::move(item));
    try {
      Changed();
    } catch (...) {
      items_.pop_back();
      throw;
    }
    return added;
  }
  // Frees the item.
  void Delete(int32_t index) {
    items_.erase(items_.begin() + index);
    Changed();
  }
  void Clear() {
    items_.clear();
    Changed();
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  // Called after every change of membership (field lists recompute their layout).
  virtual void Changed() {}
  void CopyItems(const TVLMMetaObjectDefs& other) {
    std::vector<std::unique_ptr<T>> copies;
    copies.reserve(other.items_.size());
    for (const auto& item : other.items_) copies.push_back(item->Clone());
    items_ = std::move(copies);
    Changed();
  }
  // Takes a whole list at once (one Changed() for a list read from a stream).
  void ReplaceItems(std::vector<std::unique_ptr<T>> items) {
    items_ = std::move(items);
    Changed();
  }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace vlm

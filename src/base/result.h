#ifndef KINREADERS_BASE_RESULT_H_
#define KINREADERS_BASE_RESULT_H_

#include <optional>
#include <utility>
#include <variant>

#include "base/failure.h"

namespace kinreaders {

// A value of type T, or the failure that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }

  // REQUIRES: ok()
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }

  // REQUIRES: !ok()
  const Failure& failure() const { return std::get<1>(state_); }
  Failure takeFailure() { return std::move(std::get<1>(state_)); }

 private:
  std::variant<T, Failure> state_;
};

// Success, or the failure that ended the operation.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }

  // REQUIRES: !ok()
  const Failure& failure() const { return *failure_; }
  Failure takeFailure() { return std::move(*failure_); }

 private:
  std::optional<Failure> failure_;
};

// Passes a failure of `expr` (any Result) up to the caller unchanged.
#define KINREADERS_RETURN_IF_FAILED(expr)      \
  do {                                         \
    auto kinreaders_result_ = (expr);          \
    if (!kinreaders_result_.ok()) {            \
      return kinreaders_result_.takeFailure(); \
    }                                          \
  } while (0)

}  // namespace kinreaders

#endif  // KINREADERS_BASE_RESULT_H_

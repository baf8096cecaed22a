// Two ways to walk a value part by part for the writers of tojson.h and lib/kit: DirectWalk by
// plain recursion, Walk with a stack of its own, so that a value nested any number of levels deep
// takes no more of the thread's stack than a flat one. A writer's rules are written once against
// either: Each and EachField hand it the parts of a container, one at a time, and then its end;
// `out` is the sink that the rules write to. A walk is one thread's.
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/jsonschema/fields.h"

namespace jsonschema {

// Each part in turn, at once: each(walk, part) for every part, then done(walk).
template <typename Sink>
class DirectWalk {
 public:
  explicit DirectWalk(Sink& sink) : out(sink) {}
  DirectWalk(const DirectWalk&) = delete;
  DirectWalk& operator=(const DirectWalk&) = delete;

  Sink& out;

  template <typename It, typename Fn, typename Then>
  void Each(It first, It last, Fn each, Then done) {
    for (; first != last; ++first) each(*this, *first);
    done(*this);
  }
  template <typename R, typename Fn, typename Then>
  void EachField(Fn each, Then done) {
    ForEachField<R>([&](const auto& f) { each(*this, f); });
    done(*this);
  }
  // A direct walk never stops early: its sink refuses nothing.
  void Stop() {}
};

// The containers a value is inside of kept on the heap. Each open container is a frame that
// writes one part of itself a step (an item, a field, a map entry) and its end after the last
// part; a part that is a container itself becomes a new frame on top, which runs to its end before
// its parent's next step. So a step writes nothing after it has pushed a frame, and pushes at most
// one. Run() after the first value has been given.
template <typename Sink>
class Walk {
 public:
  explicit Walk(Sink& sink) : out(sink) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  Sink& out;

  // A frame that calls each(walk, x) for the elements x of [first, last), one a step, then
  // done(walk).
  template <typename It, typename Fn, typename Then>
  void Each(It first, It last, Fn each, Then done) {
    frames_.push_back(std::make_unique<RangeFrame<It, Fn, Then>>(first, last, std::move(each), std::move(done)));
  }

  // A frame that calls each(walk, field) for the fields of record R in order, one a step, then
  // done(walk).
  template <typename R, typename Fn, typename Then>
  void EachField(Fn each, Then done) {
    frames_.push_back(std::make_unique<FieldFrame<R, Fn, Then>>(std::move(each), std::move(done)));
  }

  // Ends the walk after the current step, the open containers left open.
  void Stop() { stopped_ = true; }

  // Runs the frames that the first value pushed until all are done or the walk is stopped.
  void Run() {
    while (!frames_.empty() && !stopped_) {
      if (!frames_.back()->Step(*this)) frames_.pop_back();
    }
  }

 private:
  class Frame {
   public:
    virtual ~Frame() = default;
    // Writes the next part, or the end when there is none left: then false, nothing pushed.
    virtual bool Step(Walk& w) = 0;
  };

  template <typename It, typename Fn, typename Then>
  class RangeFrame final : public Frame {
   public:
    RangeFrame(It first, It last, Fn each, Then done)
        : at_(first), last_(last), each_(std::move(each)), done_(std::move(done)) {}
    bool Step(Walk& w) override {
      if (at_ == last_) {
        done_(w);
        return false;
      }
      each_(w, *at_++);
      return true;
    }

   private:
    It at_, last_;
    Fn each_;
    Then done_;
  };

  template <typename R, typename Fn, typename Then>
  class FieldFrame final : public Frame {
   public:
    FieldFrame(Fn each, Then done) : each_(std::move(each)), done_(std::move(done)) {}
    bool Step(Walk& w) override {
      if (next_ == kCount) {
        done_(w);
        return false;
      }
      Visit(w, next_++, std::make_index_sequence<kCount>());
      return true;
    }

   private:
    static constexpr auto kFields = R::Fields().fields;
    static constexpr size_t kCount = std::tuple_size_v<std::remove_cv_t<decltype(kFields)>>;
    template <size_t... I>
    void Visit(Walk& w, size_t i, std::index_sequence<I...>) {
      ((i == I ? each_(w, std::get<I>(kFields)) : void()), ...);
    }

    size_t next_ = 0;
    Fn each_;
    Then done_;
  };

  std::vector<std::unique_ptr<Frame>> frames_;
  bool stopped_ = false;
};

}  // namespace jsonschema

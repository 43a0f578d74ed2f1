// A radio group of the window, as plain state: items, selected index and the
// class library's rule that setting the index runs the click handler only
// when the index changes, while loading the stored selection runs none.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace r2p {

class TRadioGroupState {
public:
    TRadioGroupState(std::string caption, std::vector<std::string> items, int storedIndex)
        : caption_(std::move(caption)), items_(std::move(items)), index_(storedIndex)
    {
    }

    const std::string& Caption() const { return caption_; }
    const std::vector<std::string>& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }
    int ItemIndex() const { return index_; }
    // The text of the selected item (empty when nothing is selected).
    std::string Text() const { return index_ >= 0 && index_ < Count() ? items_[static_cast<std::size_t>(index_)] : std::string(); }

    // Selects item i; runs OnClick when this changes the selection.
    void SetItemIndex(int i)
    {
        if (i == index_)
            return;
        index_ = i;
        if (OnClick)
            OnClick();
    }
    // Loads a stored selection without running the handler.
    void LoadItemIndex(int i) { index_ = i; }
    // Replaces the items and loads a selection, running no handler (the
    // lists of kernels after a library is loaded).
    void LoadItems(std::vector<std::string> items, int index)
    {
        items_ = std::move(items);
        index_ = index;
    }

    std::function<void()> OnClick;

private:
    std::string caption_;
    std::vector<std::string> items_;
    int index_;
};

} // namespace r2p

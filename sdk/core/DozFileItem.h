#pragma once
// The base of every parsed V3A item; an item hands itself to a visitor through Accept.

namespace DUROVAV {

class DozFileProcessor;

class DozFileItem {
public:
    DozFileItem() = default;
    DozFileItem(const DozFileItem&) = delete;
    DozFileItem& operator=(const DozFileItem&) = delete;
    virtual ~DozFileItem() = default;
    virtual bool Accept(DozFileProcessor& processor) = 0;
};

}  // namespace DUROVAV

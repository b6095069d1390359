// Messages that controls send to their bound functions.
#pragma once

#include <string>
#include <typeinfo>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "moxui/Base.h"

namespace moxui::ui {

class UI_Node;

template <class Sender>
class MessageT {
public:
    explicit MessageT(Sender* sender) : sender_(sender) {}
    virtual ~MessageT() = default;
    Sender* GetSender() const { return sender_; }

private:
    Sender* sender_;
};

using NodeMessage = MessageT<const UI_Node>;
using MessageFunction = boost::function<void(NodeMessage*)>;

// The message as the type a handler takes; the type-conversion error for another type.
template <class Message>
Message* MessageCast(NodeMessage* message) {
    auto* typed = dynamic_cast<Message*>(message);
    if (!typed) moxcore::utility::ThrowInvalidTypeConversion(std::string("message is not a ") + typeid(Message).name());
    return typed;
}

// A function that hands the toolkit's message to target->fn as a Message; target is not owned.
template <class Target, class Message>
boost::shared_ptr<MessageFunction> BindConstMessageFunction(Target* target, void (Target::*fn)(Message*)) {
    return boost::make_shared<MessageFunction>(
        [target, fn](NodeMessage* message) { (target->*fn)(MessageCast<Message>(message)); });
}

}  // namespace moxui::ui

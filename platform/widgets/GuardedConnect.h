#pragma once

#include "platform/widgets/MessageBoxes.h"

#include <QObject>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qb {

namespace detail {

template<typename F, typename Tuple, std::size_t... I>
constexpr bool invocableWithLeading(std::index_sequence<I...>)
{
    return std::is_invocable_v<F &, std::tuple_element_t<I, Tuple>...>;
}

// Calls f with the first N of the arguments, N the most it takes: as connect() does
// for a slot that takes fewer arguments than its signal.
template<std::size_t N, typename F, typename Tuple>
void invokeWithLeading(F &f, const Tuple &arguments)
{
    if constexpr (invocableWithLeading<F, Tuple>(std::make_index_sequence<N>())) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            std::invoke(f, std::get<I>(arguments)...);
        }
        (std::make_index_sequence<N>());
    } else {
        static_assert(N > 0, "the handler takes none of the signal's leading arguments");
        if constexpr (N > 0)
            invokeWithLeading<N - 1>(f, arguments);
    }
}

} // namespace detail

// Connects a signal to a handler that runs through runGuarded: a failure it raises
// ends the handler and is shown in the standard error box, and never crosses the
// event loop. The receiver is the connection's context (the connection ends with it)
// and the parent of the error box. The handler is a member function of the receiver
// or a callable; it takes the signal's leading arguments, as many as it declares.
template<typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection connectGuarded(
    const Sender *sender, Signal signal, Receiver *receiver, Handler handler)
{
    static_assert(std::is_base_of_v<QWidget, Receiver>, "the receiver parents the error box");
    return QObject::connect(
        sender, signal, receiver, [receiver, handler](const auto &...arguments) -> void {
            runGuarded(receiver, [&] {
                if constexpr (std::is_member_function_pointer_v<Handler>) {
                    const auto all = std::forward_as_tuple(receiver, arguments...);
                    detail::invokeWithLeading<sizeof...(arguments) + 1>(handler, all);
                } else {
                    const auto all = std::forward_as_tuple(arguments...);
                    detail::invokeWithLeading<sizeof...(arguments)>(handler, all);
                }
            });
        });
}

} // namespace qb

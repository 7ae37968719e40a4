/*
 * Implements the event set: a list of named event ids, and a list of subscriptions, each with its
 * id, a token and a callable. Firing calls the matching subscriptions in the order they
 * subscribed.
 */
#include "platform/kit/event.h"

#include "platform/kit/swnd.h"

namespace SOUI {

SWindow *EventArgs::Sender() const
{
    return dynamic_cast<SWindow *>(sender);
}

void SEventSet::addEvent(int id, LPCWSTR name)
{
    if (!isEventPresent(id))
        m_events.emplace_back(id, SStringW(name));
}

bool SEventSet::isEventPresent(int id) const
{
    for (const auto &e : m_events)
        if (e.first == id)
            return true;
    return false;
}

SStringW SEventSet::eventName(int id) const
{
    for (const auto &e : m_events)
        if (e.first == id)
            return e.second;
    return SStringW();
}

int SEventSet::subscribeEvent(int id, Subscriber fn)
{
    // Tokens start at 1 and only grow, so a token is never reused within one set.
    int token = m_nextToken++;
    m_subs.push_back({id, token, std::move(fn)});
    return token;
}

bool SEventSet::unsubscribeEvent(int id, int token)
{
    for (auto it = m_subs.begin(); it != m_subs.end(); ++it)
        if (it->id == id && it->token == token) {
            m_subs.erase(it);
            return true;
        }
    return false;
}

void SEventSet::FireEvent(EventArgs &evt)
{
    if (m_muted)
        return;
    // A subscriber may subscribe or unsubscribe while it runs: walk a copy.
    std::vector<Sub> subs = m_subs;
    // Every matching subscriber runs, even after an earlier one has handled the event; handled
    // counts the true answers. A muted set calls no one.
    for (const auto &s : subs)
        if (s.id == evt.GetID() && s.fn(&evt))
            evt.handled++;
}

} // namespace SOUI

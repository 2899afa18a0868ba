/*
 * Passes a component's tasks and scheduled calls on to the engine, which is handed the component
 * with each request so that it can find them again by owner. Enabling reaches the engine only for
 * a live, active object.
 */
#include "platform/core/Component.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/core/Task.h"

namespace cv {

bool TaskHandle::running() const {
    // The handle does not keep the record alive; once that is gone, the task counts as not
    // running.
    auto r = record.lock();
    return r && !r->finished && !r->stopped;
}

void TaskHandle::Stop() {
    if (auto r = record.lock()) r->stopped = true;
}

Component::~Component() = default;

void Component::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    // The flag is already stored, so a component without an owner, on a template or under an
    // inactive object keeps the new value with no engine call made.
    if (!owner_ || !Engine::Exists() || owner_->inBatch_ || owner_->isTemplate()) return;
    if (!owner_->activeInHierarchy()) return;
    if (value) Engine::Get().enableComponent(*this);
    else Engine::Get().disableComponent(*this);
}

TaskHandle Component::StartTask(Task task) { return Engine::Get().StartTask(*this, std::move(task)); }
void Component::StopAllTasks() { Engine::Get().StopTasks(*this); }

// typeid of the dereferenced object gives the most derived class, not Component.
const ClassInfo* Component::classInfo() const { return Registry::Find(std::type_index(typeid(*this))); }
std::string Component::className() const {
    const ClassInfo* i = classInfo();
    return i ? i->name : std::string(typeid(*this).name());
}

void Component::Invoke(const std::string& operation, float delay) {
    // Checked when scheduling, so a wrong name is logged at once rather than after the delay.
    if (!classInfo() || !classInfo()->operation(operation)) {
        Log::Error("Trying to Invoke method: " + className() + "." + operation + " couldn't be called.", owner_);
        return;
    }
    // The -1 stands where InvokeRepeating passes its rate. The operation name doubles as the
    // label, which lets CancelInvoke and IsInvoking find the call by name.
    Engine::Get().Schedule(*this, [this, operation] { CallOperation(*this, operation, nullptr); }, delay, -1, operation);
}

void Component::InvokeRepeating(const std::string& operation, float delay, float rate) {
    if (!classInfo() || !classInfo()->operation(operation)) {
        Log::Error("Trying to Invoke method: " + className() + "." + operation + " couldn't be called.", owner_);
        return;
    }
    Engine::Get().Schedule(*this, [this, operation] { CallOperation(*this, operation, nullptr); }, delay, rate,
                           operation);
}

void Component::Invoke(std::function<void()> fn, float delay, const std::string& label) {
    // No registered operation is needed here; without a label the call cannot be singled out by
    // name later.
    Engine::Get().Schedule(*this, std::move(fn), delay, -1, label);
}

void Component::InvokeRepeating(std::function<void()> fn, float delay, float rate, const std::string& label) {
    Engine::Get().Schedule(*this, std::move(fn), delay, rate, label);
}

// A null label asks for the component's calls as a whole instead of one name.
void Component::CancelInvoke() { Engine::Get().CancelScheduled(*this, nullptr); }
void Component::CancelInvoke(const std::string& l) { Engine::Get().CancelScheduled(*this, &l); }
bool Component::IsInvoking(const std::string& l) const { return Engine::Get().IsScheduled(*this, &l); }
bool Component::IsInvoking() const { return Engine::Get().IsScheduled(*this, nullptr); }

}  // namespace cv

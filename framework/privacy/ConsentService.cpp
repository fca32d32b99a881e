/*
 * Decides which consent views to show for a set of consent types, shows them one after another and
 * passes the answers to the status controller. OnInitialize builds the controller and the sorted
 * view list from the configuration, then starts the automatic ask. The public coroutines check
 * their arguments, queue for a turn through Enter, and leave the work to Ask, OpenManagement or
 * Change; these wait for the controller, take a snapshot and give the new states to
 * ApplyConsentStatusChange. A null consentStatusController_ means the service is not set up or was
 * shut down, so code that has waited tests it again before going on.
 */
#include "framework/privacy/ConsentService.h"

#include <algorithm>

#include "framework/core/Core.h"
#include "framework/logging/Log.h"

namespace framework::privacy {

using logging::Log;

namespace {

constexpr std::string_view kService = "ConsentService";
constexpr std::string_view kConfigNode = "ConsentConfigNode";
constexpr std::string_view kNotConfigured = "Consent service is not configured.";
// Answered when the controller disappears after an ask has begun its work; an ask that finds it
// gone at its very start, even after queueing, answers kNotConfigured instead.
constexpr std::string_view kShutDown = "Consent service was shut down during the ask.";

// The bits of `mask` that `supported` lacks, including bits no consent type has.
ConsentType Lacking(ConsentType mask, ConsentType supported) {
  // With mask 11 (8, 2 and 1) and supported 3 (2 and 1) this leaves 8.
  return static_cast<ConsentType>(static_cast<std::int32_t>(mask) & ~static_cast<std::int32_t>(supported));
}

void WarnBitmask(std::string_view method) {
  // The last argument is the parameter's name, not its value, so the message does not show which
  // mask was passed.
  Log::WarningFormat("{0} {1} invalid '{2}'. {1} method does not support '{2}' parameter in form of bitmask.",
                     kService, method, "consentType");
}

// Lets the next ask in when the current one ends, however it ends.
struct Turn {
  explicit Turn(std::function<void()> onLeave) : leave(std::move(onLeave)) {}
  std::function<void()> leave;
  // A copy would run `leave` a second time and hand on a turn that was not its own.
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (leave) leave();
  }
};

}  // namespace

ConsentService::ConsentService() = default;
ConsentService::~ConsentService() = default;

// [SECTION] Start-up and tear-down

void ConsentService::OnInitialize() {
  auto& config = core::Core::Config();
  // Without the node the controller stays null: status queries then answer Unknown and the asks
  // answer an error.
  if (!config.ContainsPropertyTreeKey(ConsentConfigNode::NodeKey)) {
    Log::ErrorFormat("'{0}' is not set up. This is required for {1} to work.", kConfigNode, kService);
    return;
  }
  configNode_ = config.GetDeserializedPropertyTree<ConsentConfigNode>(ConsentConfigNode::NodeKey);
  // Shared, because a coroutine waiting on the controller keeps its own reference while
  // OnDeinitialize takes the member away.
  consentStatusController_ =
      std::make_shared<ConsentStatusController>(configNode_->consentStatusDataTypeName);
  controllerSubscription_ = consentStatusController_->ConsentStatusChanged.Add(
      [this](ConsentType type, ConsentStatus status) { ConsentStatusChanged.Invoke(type, status); });

  for (const auto& entry : configNode_->consentTypeViewConfigurations) {
    // An entry without a view adds nothing to supportedConsentTypes_, so its types cannot be asked
    // for unless another entry gives them a view.
    if (entry.consentViewTypeName.empty()) continue;
    const auto* type = ResolveView(entry.consentViewTypeName);
    if (!type) continue;
    // Entries naming the same view are merged: one with type 1 and one with type 2 give a single
    // ViewInfo with types 3, shown once for both.
    FindOrAddView(type)->types |= entry.consentType;
    supportedConsentTypes_ |= entry.consentType;
  }
  // Stable, so views of equal priority keep their configured order and headless runs replay.
  std::stable_sort(
      consentViewsInfo_.begin(), consentViewsInfo_.end(),
      [](const ViewInfo& a, const ViewInfo& b) { return PriorityOf(a.types) < PriorityOf(b.types); });

  if (!configNode_->consentManagementViewTypeName.empty()) {
    if (const auto* type = ResolveView(configNode_->consentManagementViewTypeName))
      consentConfigurationView_ = ViewInfo{type, ConsentType::None};
  }
  // Started last, since the automatic ask relies on the configuration node, the controller, the
  // supported types and the sorted views.
  automaticAsk_ = AskForConsentAutomatically();
}

void ConsentService::OnDeinitialize() {
  consentViewsInfo_.clear();
  consentConfigurationView_.reset();
  supportedConsentTypes_ = ConsentType::None;
  // Moving the controller out empties the member first, so whatever resumes during the steps below
  // already sees the service as shut down.
  auto controller = std::move(consentStatusController_);
  configNode_.reset();
  if (!controller) return;
  controller->ConsentStatusChanged.Remove(controllerSubscription_);
  // Let every ask still waiting end now (each sees the service gone and answers an error), so none
  // is left suspended holding the service.
  controller->Cancel();
  // Leave removes one waiter per pass, and no new one can join: with the controller gone, the
  // public asks return before they reach Enter.
  while (!waitingAsks_.empty())
    Leave();
}

const core::TypeRegistry::Entry* ConsentService::ResolveView(const std::string& name) const {
  const auto* entry = core::Core::Types().Find(name);
  // The cast check rejects a registered class that is not a consent view, so a wrong name is
  // reported at start-up and not at the first ask.
  if (!entry || !entry->CastTo(typeid(IConsentView))) {
    Log::ErrorFormat("{0} consent view type '{1}' not found. Check '{2}'.", kService, name, kConfigNode);
    return nullptr;
  }
  return entry;
}

ConsentService::ViewInfo* ConsentService::FindOrAddView(const core::TypeRegistry::Entry* type) {
  for (auto& info : consentViewsInfo_)
    if (info.type == type) return &info;
  // The pointer returned below goes into the vector and holds until the next insertion; use it at
  // once and do not keep it.
  consentViewsInfo_.push_back(ViewInfo{type, ConsentType::None});
  return &consentViewsInfo_.back();
}

// A lower result is shown earlier. A view with several types takes the rank of its best one: types
// found at positions 2 and 0 of ConsentPriority give 0. Types that are not in the list rank last.
std::size_t ConsentService::PriorityOf(ConsentType types) {
  for (std::size_t i = 0; i < ConsentPriority.size(); ++i)
    if (Intersects(types, ConsentPriority[i])) return i;
  return ConsentPriority.size();
}

// [SECTION] Statuses

ConsentStatus ConsentService::GetConsentStatus(ConsentType consentType) {
  if (!IsSingle(consentType)) {
    WarnBitmask("GetConsentStatus");
    return ConsentStatus::Unknown;
  }
  return consentStatusController_ ? consentStatusController_->GetConsentStatus(consentType)
                                  : ConsentStatus::Unknown;
}

void ConsentService::SetConsentStatus(ConsentType consentType, ConsentStatus consentStatus) {
  if (!consentStatusController_) {
    Log::WarningFormat("{0} {1}: {2}", kService, "SetConsentStatus", kNotConfigured);
    return;
  }
  // Unlike GetConsentStatus, this accepts a mask and sets each type in it; 3 sets types 1 and 2.
  // It does not queue for a turn, so it takes effect even while an ask is running.
  for (ConsentType type : SingleTypes(consentType))
    consentStatusController_->SetConsentStatus(type, consentStatus);
}

std::vector<ConsentState> ConsentService::StatesOf(ConsentType types) {
  std::vector<ConsentState> states;
  // The controller is not checked here, so callers must have tested it since their last wait.
  for (ConsentType type : SingleTypes(types))
    states.push_back({type, consentStatusController_->GetConsentStatus(type)});
  return states;
}

std::vector<ConsentState> ConsentService::Snapshot() {
  return StatesOf(ConsentType::All);
}

// Stores the states that differ from `previous`, the snapshot taken before the views were shown,
// and announces each one. The comparison is with that snapshot and not with the store, so two
// states for the same type are both measured against the old status.
void ConsentService::ApplyConsentStatusChange(const std::vector<ConsentState>& previous,
                                              const std::vector<ConsentState>& states) {
  bool changed = false;
  for (const auto& state : states) {
    if (!IsSingle(state.ConsentType)) {
      Log::WarningFormat("{0} {1} ignores a state for '{2}': a view must answer single consent types.",
                         kService, "ApplyConsentStatusChange", ToString(state.ConsentType));
      continue;
    }
    // A type missing from the snapshot counts as Unknown, so an Unknown answer for it changes
    // nothing.
    ConsentStatus old = ConsentStatus::Unknown;
    for (const auto& p : previous)
      if (p.ConsentType == state.ConsentType) old = p.ConsentStatus;
    if (state.ConsentStatus == old) continue;
    consentStatusController_->SetConsentStatus(state.ConsentType, state.ConsentStatus);
    // A store may refuse (the advertising identifier follows the device): announce only real changes.
    if (consentStatusController_->GetConsentStatus(state.ConsentType) != state.ConsentStatus) continue;
    Log::InfoFormat("{0} {1} consent type '{2}' status changed from '{3}' to '{4}'.", kService,
                    "ApplyConsentStatusChange", ToString(state.ConsentType), ToString(old),
                    ToString(state.ConsentStatus));
    changed = true;
    // Raised after the store has the new status, so a listener that calls GetConsentStatus reads
    // the same value it was given.
    ConsentStatusChanged.Invoke(state.ConsentType, state.ConsentStatus);
    if (!consentStatusController_) return;  // a listener tore the framework down
  }
  // One save covers all the changes of the loop; its end is not awaited, so callers get their
  // answer without waiting for it.
  if (changed) consentStatusController_->SaveConsentStatuses().Forget();
}

// [SECTION] Asking

engine::Task<> ConsentService::Enter() {
  // With asks A, B and C arriving in that order, A runs and B and C queue. A's Leave wakes B, B's
  // wakes C, and C's finds the queue empty and clears askRunning_.
  if (!askRunning_) {
    askRunning_ = true;
    co_return;
  }
  engine::Promise<> turn;
  engine::Task<> task = turn.GetTask();
  waitingAsks_.push_back(turn);
  co_await task;  // the ask ending before hands its turn straight to this one
}

void ConsentService::Leave() {
  // askRunning_ is cleared only when nobody waits. During a handover it stays true, so an ask
  // arriving at that moment queues and cannot overtake.
  if (waitingAsks_.empty()) {
    askRunning_ = false;
    return;
  }
  // Taken off the queue before it is completed, because the woken ask may run and call Leave
  // itself, which changes the queue.
  engine::Promise<> next = std::move(waitingAsks_.front());
  waitingAsks_.pop_front();
  next.SetValue();
}

engine::Task<ConsentViewResult> ConsentService::AskForConsentAsync(ConsentType consentType) {
  // Keeps the service alive while the ask waits, should the framework be torn down meanwhile.
  auto keepAlive = weak_from_this().lock();
  if (!consentStatusController_) {
    Log::ErrorFormat("{0} {1}: {2}", kService, "AskForConsentAsync", kNotConfigured);
    co_return ConsentViewResult::FromError(std::string(kNotConfigured));
  }
  // One unsupported type refuses the whole ask: 11 with 3 supported fails because of 8, and no
  // view is shown for 1 or 2. This is checked before Enter, so such a request does not wait for
  // its turn.
  const ConsentType unsupported = Lacking(consentType, supportedConsentTypes_);
  if (unsupported != ConsentType::None) {
    Log::ErrorFormat(
        "{0} {1} unable to ask for consent of type '{2}'. Supported consent types are '{3}'. Configure "
        "consent views "
        "for missing types in '{4}'.",
        kService, "AskForConsentAsync", ToString(unsupported), ToString(supportedConsentTypes_), kConfigNode);
    co_return ConsentViewResult::FromError("Unable to ask for consent. Unsupported consent type.");
  }
  co_await Enter();
  // Declared after keepAlive and so destroyed before it, which lets Leave run while that reference
  // still holds the service.
  Turn turn{[this] { Leave(); }};
  co_return co_await Ask(consentType);
}

engine::Task<ConsentViewResult> ConsentService::Ask(ConsentType mask) {
  // The local reference keeps the controller alive across the wait below. The member may already
  // be null here if the service was shut down while this ask queued.
  auto controller = consentStatusController_;
  if (!controller) co_return ConsentViewResult::FromError(std::string(kNotConfigured));
  co_await controller->WaitForInitialization();
  if (!consentStatusController_) co_return ConsentViewResult::FromError(std::string(kShutDown));
  const std::vector<ConsentState> previous = Snapshot();

  // Every view this ask needs, checked before any is shown.
  struct Step {
    // A copy, since OnDeinitialize clears consentViewsInfo_ and may do so while a view is open.
    ViewInfo info;
    std::shared_ptr<IConsentView> view;
  };
  std::vector<Step> steps;
  for (const auto& info : consentViewsInfo_) {
    // A view is taken if it handles at least one of the asked types, and is then shown for all of
    // its own: asking for 1 shows a view configured for 3 with the statuses of 1 and 2. The list
    // is sorted, so the steps come out in priority order.
    if (!Intersects(info.types, mask)) continue;
    auto view = core::TypeRegistry::Create<IConsentView>(*info.type);
    // A view that could not be created counts as supporting nothing, so it ends in the
    // configuration error below.
    const ConsentType supported = view ? view->SupportedConsentTypes() : ConsentType::None;
    if (!Contains(supported, info.types)) {
      Log::ErrorFormat(
          "{0} {1} '{2}' does not support consent types '{3}'. Asking for consent type '{4}' failed. Fix "
          "configuration in '{5}'.",
          kService, "AskForConsentAsync", info.type->name, ToString(Lacking(info.types, supported)),
          ToString(info.types), kConfigNode);
      co_return ConsentViewResult::FromError("Configuration error. Invalid consent type for view.");
    }
    steps.push_back({info, std::move(view)});
  }

  std::vector<ConsentState> collected;
  for (auto& step : steps) {
    const std::string& viewName = step.info.type->name;
    Log::InfoFormat("{0} {1} for type {2} using view {3}.", kService, "AskForConsentAsync",
                    ToString(step.info.types), viewName);
    ConsentViewResult result = co_await step.view->Show(StatesOf(step.info.types));
    if (!consentStatusController_) co_return ConsentViewResult::FromError(std::string(kShutDown));
    Log::Info([&] {
      std::string text = std::string(kService) + " AskForConsentAsync for type " + ToString(step.info.types) +
                         " using view " + viewName + ". Result is ";
      if (result.HasError()) return text + "an error: '" + result.Error() + "'.";
      for (const auto& s : result.ConsentsStates()) {
        text.append("\n").append(ToString(s.ConsentType)).append(" : ").append(ToString(s.ConsentStatus));
      }
      return text;
    });
    // The first error ends the ask and drops what earlier views answered; if the second of two
    // views fails, the first one's answers are not stored either.
    if (result.HasError()) co_return result;
    collected.insert(collected.end(), result.ConsentsStates().begin(), result.ConsentsStates().end());
  }
  ApplyConsentStatusChange(previous, collected);
  // These are the states the views answered, not read back from the store as Change does.
  co_return ConsentViewResult::FromStates(std::move(collected));
}

engine::Task<ConsentViewResult> ConsentService::OpenConsentManagementAsync() {
  auto keepAlive = weak_from_this().lock();
  if (!consentStatusController_) co_return ConsentViewResult::FromError(std::string(kNotConfigured));
  if (!consentConfigurationView_)
    co_return ConsentViewResult::FromError("Configuration consent view is not configured.");
  co_await Enter();
  Turn turn{[this] { Leave(); }};
  co_return co_await OpenManagement();
}

engine::Task<ConsentViewResult> ConsentService::OpenManagement() {
  auto controller = consentStatusController_;
  if (!controller) co_return ConsentViewResult::FromError(std::string(kNotConfigured));
  co_await controller->WaitForInitialization();
  // Shutdown during the wait clears the view as well as the controller, and the view's type is
  // needed next.
  if (!consentStatusController_ || !consentConfigurationView_)
    co_return ConsentViewResult::FromError(std::string(kShutDown));
  const std::vector<ConsentState> previous = Snapshot();
  auto view = core::TypeRegistry::Create<IConsentView>(*consentConfigurationView_->type);
  if (!view) co_return ConsentViewResult::FromError("Configuration consent view is not configured.");
  ConsentViewResult result = co_await view->Show(Snapshot());
  if (!consentStatusController_) co_return ConsentViewResult::FromError(std::string(kShutDown));
  // An error leaves the stored statuses as they are and goes back to the caller unchanged.
  if (!result.HasError()) ApplyConsentStatusChange(previous, result.ConsentsStates());
  co_return result;
}

engine::Task<ConsentViewResult> ConsentService::ChangeConsentStatusAsync(ConsentType consentType,
                                                                         ConsentStatus consentStatus) {
  auto keepAlive = weak_from_this().lock();
  if (!consentStatusController_) co_return ConsentViewResult::FromError(std::string(kNotConfigured));
  if (!IsSingle(consentType)) {
    WarnBitmask("ChangeConsentStatusAsync");
    co_return ConsentViewResult::FromError("Unable to change consent. A single consent type is required.");
  }
  co_await Enter();
  Turn turn{[this] { Leave(); }};
  co_return co_await Change({consentType, consentStatus});
}

engine::Task<ConsentViewResult> ConsentService::Change(ConsentState state) {
  auto controller = consentStatusController_;
  if (!controller) co_return ConsentViewResult::FromError(std::string(kNotConfigured));
  co_await controller->WaitForInitialization();
  if (!consentStatusController_) co_return ConsentViewResult::FromError(std::string(kShutDown));
  // Going through the snapshot comparison means that setting the status a type already has stores,
  // announces and saves nothing.
  ApplyConsentStatusChange(Snapshot(), {state});
  // A listener told of the change may have shut the service down.
  if (!consentStatusController_) co_return ConsentViewResult::FromError(std::string(kShutDown));
  // What the store holds now: the advertising identifier refuses changes.
  co_return ConsentViewResult::FromStates({{state.ConsentType, GetConsentStatus(state.ConsentType)}});
}

engine::Task<> ConsentService::AskForConsentAutomatically() {
  auto keepAlive = weak_from_this().lock();
  Log::InfoFormat("{0} {1}", kService, "AskForConsentAutomatically");
  // Empty means the configuration has no list, and then no type is ruled out; None means there is
  // a list but nothing in it is automatic, so nothing is asked. It is worked out before the wait
  // because shutdown releases configNode_.
  std::optional<ConsentType> automatic;
  if (configNode_->hasConsentTypeViewConfigurations) {
    automatic = ConsentType::None;
    for (const auto& entry : configNode_->consentTypeViewConfigurations)
      if (entry.askForConsentAutomatically && !entry.consentViewTypeName.empty())
        *automatic |= entry.consentType;
  }
  auto controller = consentStatusController_;
  co_await controller->WaitForInitialization();
  if (!consentStatusController_) co_return;
  ConsentType toAsk = ConsentType::None;
  for (ConsentType type : kConsentTypeValues) {
    if (automatic && !Intersects(*automatic, type)) continue;
    // Only undecided types are asked again. With 3 automatic, type 1 Unknown and type 2 already
    // answered, toAsk is 1.
    if (consentStatusController_->GetConsentStatus(type) == ConsentStatus::Unknown) toAsk |= type;
  }
  if (toAsk == ConsentType::None) co_return;
  // OnInitialize stores this task without awaiting it, so errors and exceptions are reported to
  // the log here.
  try {
    ConsentViewResult result = co_await AskForConsentAsync(toAsk);
    if (result.HasError())
      Log::WarningFormat("{0} {1} ended with an error: {2}", kService, "AskForConsentAutomatically",
                         result.Error());
  } catch (const std::exception& e) {
    Log::ErrorFormat("{0} {1} failed: {2}", kService, "AskForConsentAutomatically", e.what());
  }
}

}  // namespace framework::privacy

#pragma once
// One car of the station. Its spawner hands it idle (hidden) to a lane and sends it down the lane with
// Initialize: it drives to the refuelling point, queues 3 units behind the rear of the vehicle ahead,
// refuels for 1 to 3 s times its pump's refuel factor, drives off to the departure point and goes idle
// again. Coins fly when it leaves, and it pays the game manager 1.25 s of game time later. Movement is
// kinematic along a straight line, in km/h, on scaled game time; the body pitches, the wheels spin and
// raise dust while braking, when frames are drawn (Display::Visible).
//
// A trip is plain numbers: the position, the fixed heading (its forward direction and the axis that
// measures how far ahead a point lies) and the speed. The lane moves its vehicles in one pass each
// frame (VehicleSpawner), and the object's transform is written from those numbers only when a frame
// is drawn, or when something outside looks at the vehicle (the camera following it, where it parks).
// Its lane does not move while it drives.
//
// On a straight lane (spawn, refuelling and departure points on one horizontal line, in the order
// driven) the trip is one number, how far along that line it is (Along): targets, gaps and the move
// are worked out on the line, and the position follows from it. On a lane whose axis is a world axis
// (every shipped one) that gives the very numbers the general rules give; other layouts take the
// general rules.
//
// Each instance owns copies of its paint ("COLOR") and brake-light ("STOP") materials, so paint and
// lights change per instance without touching the shared ones. The first refuel of a type keeps the
// type's own paint; later visits get a random paint of the palette.
//
// Once created, a vehicle allocates nothing per frame. Main thread only.
#include <array>
#include <glm/glm.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Rendering.h"
#include "game/state/Vehicles.h"

namespace game::simulation {

class VehicleSpawner;

// The traffic of one run, for the report: visits completed, time spent refuelling, and how many
// vehicles were on the road at once. The composition root's run context owns it and hands it over
// with Vehicle::UseRun; without one nothing is counted.
struct Traffic {
  std::int64_t served = 0;   // vehicles that reached their departure point
  std::int64_t refuels = 0;  // refuels finished
  double refuelSeconds = 0;  // game time from the start of refuelling to departure, summed
  int onRoad = 0;
  int peakOnRoad = 0;
  // "vehicles_served", "mean_refuel_seconds", "peak_vehicles".
  nlohmann::json ToJson() const;
};

class Vehicle : public engine::Component {
 public:
  enum class State { Arrival = 0, Refueling = 1, Departure = 2 };

  // Game seconds from the end of refuelling to the payment.
  static constexpr float PaymentDelay = 1.25f;
  // Distance kept between a queued vehicle's centre and the rear of the one ahead.
  static constexpr float QueueGap = 3.0f;

  // Raised when the first-refuel particle of any vehicle has arrived.
  static inline engine::Event<> OnRefuelParticlesComplete;

  // Where every vehicle counts its traffic; null counts nothing.
  static void UseRun(Traffic* traffic);

  // Editor data.
  std::vector<engine::GameObject*> wheelObjects;
  engine::GameObject* body = nullptr;       // the part that pitches; may be absent
  state::VehiclesConfig* config = nullptr;  // paints; the application's record when null
  state::VehicleData* data = nullptr;       // the type; set by the spawner that created it

  // Sends this idle vehicle down the spawner's lane.
  void Initialize(VehicleSpawner& spawner);
  // Idle where and as it was made, with no lane and no trip: a vehicle another scene's lane used
  // before is as good as a new one.
  void Home();
  // The delayed payment: Manager::Charge.
  void UpdateCoins();
  // Runs the payment when it is due; the spawner calls it every frame, so a vehicle that went idle
  // before its payment still pays.
  void UpdatePayment(float now);
  bool PaymentPending() const { return _paymentTick >= 0; }

  // Where the trip's numbers put it (the transform shows the same in drawn frames).
  const glm::vec3& Position() const { return _position; }
  // Its heading's forward direction, unit length and horizontal.
  const glm::vec3& Forward() const { return _forward; }
  // How far ahead of the vehicle, along its heading and in its own units, a world point lies.
  float Ahead(const glm::vec3& point) const { return glm::dot(_aheadAxis, point - _position); }
  glm::vec3 BackPosition() const { return _position + _backOffset; }
  // How far along its heading it has come, to order a lane's vehicles.
  float AlongLane() const { return glm::dot(_forward, _position); }
  // Whether this trip runs on a straight lane, and then how far along the lane's line it is.
  bool Straight() const { return _straight; }
  float Along() const { return _along; }
  bool Unlocked() const { return data && data->Unlocked(); }
  State CurrentState() const { return _state; }
  void SetCurrentState(State state);
  glm::vec3 TargetPos() const { return _state == State::Departure ? _departurePos : _refuelPos; }
  float BrakeDistance() const { return 1.0f + _speed * _speed * 0.008f; }
  float StateDuration() const;
  float RefuelFactor() const;
  bool TargetPosPassed() const;
  float Speed() const { return _speed; }
  float RefuelDuration() const { return _refuelDuration; }
  VehicleSpawner* Spawner() const { return _spawner; }

  void SetColor(const glm::vec4& color);
  void SetBrake(bool on) {
    if (_brake != static_cast<int>(on)) ChangeBrake(on);
  }
  // This instance's own materials, or null when the model has none.
  engine::SceneMaterial* ColorMaterial() const { return _colorMat.get(); }
  engine::SceneMaterial* BrakeMaterial() const { return _brakeMat.get(); }

 protected:
  void Awake() override;

 private:
  friend class VehicleSpawner;

  class Wheel {
   public:
    explicit Wheel(engine::GameObject& sceneObject);
    void SetParticle(const glm::vec4& color, bool continuous);
    // Spins and raises dust only when `visible` (Display::Visible).
    void Update(float speed, bool brake, bool visible);

   private:
    engine::GameObject* _sceneObject;  // also its transform, as objects are in this engine
    engine::ParticleSystem* _particles;
    bool _particleContinuous = false;
  };

  static constexpr std::array<std::string_view, 2> _materialNames{"COLOR", "STOP"};

  std::shared_ptr<engine::SceneMaterial> FindMaterial(const std::vector<engine::MeshRenderer*>& renderers,
                                                      std::size_t i);
  // What one frame of a lane's pass is the same for all its vehicles.
  struct LaneStep {
    float dt = 0;            // scaled frame time
    float now = 0;           // game time
    bool visible = false;  // Display::Visible
    const Vehicle* vehicle = nullptr;  // one of the lane's, for RefuelFactor
    // The lane's RefuelFactor, worked out the first time a vehicle refuelling asks.
    float RefuelFactor() const;
    mutable float refuelFactor = -1;
  };
  // One frame of the trip, called by the lane's pass, front first: `ahead` is the vehicle in front on
  // the lane (already moved this frame), or null. False when the vehicle has just parked.
  bool Drive(const Vehicle* ahead, const LaneStep& step);
  // The same frame on a straight lane (Straight), with `ahead` on it too.
  bool DriveAlong(const Vehicle* ahead, const LaneStep& step);
  // The state change a frame may bring, given how far ahead the target lies.
  bool UpdateState(const LaneStep& step, float targetAhead);
  // Lowers `gap` to the stop 3 units behind the rear of the vehicle ahead, when it is near.
  void KeepBehind(const Vehicle& ahead, float& gap) const;
  // Brake lights, speed and the distance it moves this frame, from the gap it has; whether it moves.
  float Accelerate(float gap, float targetAhead, float dt, bool& move);
  // Sets up the line form for this trip when the lane is straight.
  void TakeLine(const glm::vec3& spawn);
  void BeginRefuelling();
  void Park();
  void ChangeBrake(bool on);
  // The unit direction from where it is to `target`; none when it is there.
  glm::vec3 Towards(const glm::vec3& target) const;
  void FinishRefuelling();
  void UpdateLook(bool move, float dt, bool visible);
  // The transform from the trip's numbers.
  void WriteTransform();
  float Distance(const glm::vec3& target) const;
  // The same when Ahead(target) is known already.
  float Distance(const glm::vec3& target, float targetAhead) const;
  state::VehiclesConfig& Config() const;

  std::vector<Wheel> _wheels;
  std::shared_ptr<engine::SceneMaterial> _colorMat, _brakeMat;
  float* _brakeIntensity = nullptr;  // in _brakeMat, found the first time the lights change
  VehicleSpawner* _spawner = nullptr;
  glm::vec3 _topLocalPos{0.0f};
  glm::vec3 _backLocalPos{0.0f};
  glm::vec3 _refuelPos{0.0f}, _departurePos{0.0f};
  // The trip's numbers, set by Initialize; offsets and axes are world directions of the fixed heading.
  glm::vec3 _position{0.0f};
  glm::vec3 _forward{0.0f, 0.0f, 1.0f};
  glm::vec3 _direction{0.0f};  // where it moves: straight at its target, taken when the target was
  glm::vec3 _aheadAxis{0.0f, 0.0f, 1.0f};  // the local forward coordinate of p is dot(axis, p - position)
  glm::vec3 _backOffset{0.0f}, _topOffset{0.0f};
  // The line form (Straight): the position is _lineOrigin + _along × _lineAxis; the rest are the
  // trip's points, offsets and axes measured along the line.
  struct Line {
    glm::vec3 origin{0.0f}, axis{1.0f, 0.0f, 0.0f};
    float refuel = 0, departure = 0;  // the targets
    float ahead = 1;                  // Ahead of a point on the line is ahead × (its number − Along)
    float direction = 1;              // the move's direction
  } _line;
  bool _straight = false;
  float _along = 0;
  bool _drawn = false;  // the last frame it drove in was drawn
  std::string _model;     // the template it was made from
  glm::vec3 _home{0.0f};  // where it was made, in the world
  glm::quat _homeRotation{1.0f, 0.0f, 0.0f, 0.0f};
  float _speed = 0;
  float _refuelDuration = 0;
  float _stateTick = 0;
  float _paymentTick = -1;  // game time the payment is due; -1 when none is pending
  int _brake = -1;          // brake lights last set: -1 unknown, 0 off, 1 on
  State _state = State::Arrival;
};

}  // namespace game::simulation

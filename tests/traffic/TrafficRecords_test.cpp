// Fresh traffic records are ready for the very next movement step, and the
// level fills the network by field name.
#include <gtest/gtest.h>

#include "LaneFixture.h"
#include "platform/core/Registry.h"
#include "platform/physics/PhysicsWorld.h"
#include "traffic/SparkData.h"
#include "traffic/TrafficData.h"
#include "traffic/VehicleRefData.h"
#include "traffic/VehicleTrafficData.h"

using namespace cv;
using namespace traffic;

namespace {

// Checks the starting values of the traffic records, the numbers behind their enumerations, and
// the filling of records from JSON by field name. The first tests build records directly and
// compare their members, since the movement code relies on zero timers and on a vehicle starting
// on its road. The later ones create named objects in an Engine, give a FieldContext a resolver
// that turns names into objects, and run FieldCodec or SetField over the data. Failures come back
// as a false result with messages collected in the context.
TEST(TrafficRecords, FreshLaneRecordIsEvaluatedByTheNextStep) {
    const AIVehicleLaneData r(7, 0.25f, 1.0f, TrafficCalcMode::Unassigned);
    EXPECT_EQ(r.VehicleID, 7);
    EXPECT_FLOAT_EQ(r.VehicleProgress, 0.25f);
    EXPECT_FLOAT_EQ(r.VehicleSpeed, 1.0f);
    EXPECT_EQ(r.CalculationMode, 4);
    EXPECT_EQ(r.TimeUntilNextProgressCheck, 0.0f);
    EXPECT_EQ(r.TimeUntilNextDistanceCheck, 0.0f);
    EXPECT_EQ(r.TimeUntilHornCanBeUsedAgain, 0.0f);
    EXPECT_EQ(r.LastBlockageReason, BlockageType::None);
    // Checked at compile time, so a new member that takes the record past 32 bytes stops the
    // build.
    static_assert(sizeof(AIVehicleLaneData) == 32, "lane records stay small: thousands are walked per frame");
}

TEST(TrafficRecords, FreshVehicleIsOnTheRoadAndNotChangingLane) {
    Engine engine;
    GameObject* car = engine.CreateObject("Car");
    GameObject* wheel = engine.CreateObject("Wheel", &car->transform());
    const VehicleTrafficData v(car, {wheel}, nullptr, nullptr, nullptr);
    EXPECT_EQ(v.VehicleObj.get(), car);
    ASSERT_EQ(v.Wheels.size(), 1u);
    EXPECT_EQ(v.Wheels[0].get(), wheel);
    EXPECT_TRUE(v.IsOnRoad);
    EXPECT_FALSE(v.IsChangingLane);
    EXPECT_FALSE(v.IsAllowedOffRoadMovement);
    EXPECT_EQ(v.Speed, 0.0f);
    EXPECT_EQ(v.FleeWhenHitChance, 0.0f);
    EXPECT_EQ(v.TimeSinceLastValidRaycast, 0.0f);
    EXPECT_EQ(v.LastYPoint + v.RaycastYPoint + v.LastYBezierPos, 0.0f);
    EXPECT_EQ(v.RaycastUpVector, Vec3(0));
    EXPECT_EQ(v.LastTargetPosition, Vec3(0));
    EXPECT_EQ(v.LaneChangePositionOffset, Vec3(0));
    // The default constructor must agree with the full one here, because IsOnRoad false is the
    // state of a vehicle knocked off its lane.
    EXPECT_TRUE(VehicleTrafficData().IsOnRoad);
}

TEST(TrafficRecords, RoadsAndLanesWithoutLevelValues) {
    const TrafficRoadData road;
    // -1 marks an ordinary road. Zero could not serve as the default, because it is a usable
    // intersection number.
    EXPECT_EQ(road.IntersectionID, -1);
    EXPECT_FALSE(road.IsIntersection());
    EXPECT_FALSE(road.RoadClosed);
    EXPECT_EQ(road.LaneCount, 0);
    EXPECT_TRUE(road.Lanes.empty());
    const TrafficLaneData lane;
    EXPECT_EQ(lane.JointLaneCount, 0);
    EXPECT_EQ(lane.RoadID, 0);
    EXPECT_FALSE(lane.WaitForClearIntersection || lane.DontWaitForThisLane);
    EXPECT_TRUE(lane.JointLanes.empty() && lane.ActiveAIVehicles.empty());
    EXPECT_EQ(lane.TotalActiveAIVehicles + lane.TotalInactiveAIVehicles, 0);
    EXPECT_FALSE(lane.Bezier);
    const MapTrafficData map;
    EXPECT_EQ(map.RoadCount, 0);
    EXPECT_TRUE(map.RoadData.empty());
    // Both arguments are plain numbers, so swapping them would still compile; the unequal values 3
    // and 1 make a swap show.
    const JointLaneData joint(3, 1);
    EXPECT_EQ(joint.RoadID, 3);
    EXPECT_EQ(joint.LaneID, 1);
}

// Level data can carry these as bare numbers, so reordering an enumeration would silently change
// its meaning. BlockageType needs special care: 0 is Player and None is 3, so a zeroed value does
// not mean unblocked.
TEST(TrafficRecords, EnumerationValuesMatchTheLevelData) {
    EXPECT_EQ(static_cast<int>(ActionWhenHit::NothingIgnoreCollisions), 0);
    EXPECT_EQ(static_cast<int>(ActionWhenHit::StopBecomePhysical), 1);
    EXPECT_EQ(static_cast<int>(ActionWhenHit::SmartAIDynamicallyRejoin), 2);
    EXPECT_EQ(static_cast<int>(ActionWhenFar::MoveInactiveUnderground), 0);
    EXPECT_EQ(static_cast<int>(ActionWhenFar::DisableGameObject), 1);
    EXPECT_EQ(static_cast<int>(BlockageType::Player), 0);
    EXPECT_EQ(static_cast<int>(BlockageType::AI), 1);
    EXPECT_EQ(static_cast<int>(BlockageType::PlayerSiren), 2);
    EXPECT_EQ(static_cast<int>(BlockageType::None), 3);
}

// Fields left out of the JSON, such as DontWaitForThisLane, do not make the fill fail, whereas an
// unknown name does.
TEST(TrafficRecords, LevelDataFillsAMapByFieldName) {
    Engine engine;
    // The lane and road objects must exist before the fill, because the resolver looks them up by
    // name at that moment. The JSON refers to this lane's objects as "Road0Lane0 start" and
    // "Road0Lane0 end".
    LaneBezierHandler* curve = lanes::MakeLane(engine, {}, "Road0Lane0");
    GameObject* roadObj = engine.CreateObject("Road0");
    const Json level = Json::parse(R"({
        "RoadCount": 1,
        "RoadData": [{
            "RoadObj": "Road0", "LaneCount": 1, "IntersectionID": 2, "RoadClosed": false,
            "Lanes": [{
                "StartLane": "Road0Lane0 start", "EndLane": "Road0Lane0 end", "Bezier": "Road0Lane0 start",
                "JointLaneCount": 1, "RoadID": 0, "WaitForClearIntersection": true,
                "JointLanes": [{"RoadID": 0, "LaneID": 0}]
            }]
        }]
    })");
    FieldContext ctx;
    ctx.resolveObject = [](const Json& j) { return j.is_string() ? GameObject::Find(j.get<std::string>()) : nullptr; };
    MapTrafficData map;
    ASSERT_TRUE(FieldCodec<MapTrafficData>::set(map, level, ctx)) << (ctx.errors.empty() ? "" : ctx.errors[0]);
    ASSERT_EQ(map.RoadData.size(), 1u);
    const TrafficRoadData& road = map.RoadData[0];
    EXPECT_EQ(road.RoadObj.get(), roadObj);
    EXPECT_EQ(road.IntersectionID, 2);
    ASSERT_EQ(road.Lanes.size(), 1u);
    // The JSON names an object, but the field holds a LaneBezierHandler, so the codec has to find
    // that component on the resolved object.
    EXPECT_EQ(road.Lanes[0].Bezier.get(), curve);
    EXPECT_EQ(road.Lanes[0].EndLane.get(), curve->EndPoint.get());
    EXPECT_TRUE(road.Lanes[0].WaitForClearIntersection);
    EXPECT_EQ(road.Lanes[0].JointLanes.size(), 1u);

    FieldContext bad;
    MapTrafficData other;
    // "Lane" in place of "Lanes" must be rejected two levels down, inside an array element, and
    // reported once with the wrong name in the message. No resolver is needed, as no object name
    // occurs.
    EXPECT_FALSE(FieldCodec<MapTrafficData>::set(other, Json::parse(R"({"RoadData": [{"Lane": []}]})"), bad));
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_NE(bad.errors[0].find("Lane"), std::string::npos);
}

// Applies the same lookup to single fields of a component: an array of names fills Wheels, one
// name fills an object field, and "Car" given to VehicleRigidbody yields the Rigidbody on that
// object.
TEST(TrafficRecords, VehicleTemplateFieldsAreFilledByName) {
    Engine engine;
    engine.AddModule(std::make_unique<PhysicsWorld>());
    GameObject* car = engine.CreateObject("Car");
    GameObject* wheel = engine.CreateObject("WheelFL", &car->transform());
    GameObject* lightsOn = engine.CreateObject("HazardOn", &car->transform());
    auto* body = car->AddComponent<Rigidbody>();
    auto* refs = car->AddComponent<VehicleRefData>();
    EXPECT_TRUE(refs->Wheels.empty());
    FieldContext ctx;
    ctx.resolveObject = [](const Json& j) { return GameObject::Find(j.get<std::string>()); };
    EXPECT_TRUE(SetField(*refs, "Wheels", Json::parse(R"(["WheelFL"])"), ctx));
    EXPECT_TRUE(SetField(*refs, "HazardLightsOn", "HazardOn", ctx));
    EXPECT_TRUE(SetField(*refs, "VehicleRigidbody", "Car", ctx));
    EXPECT_EQ(refs->VehicleRigidbody.get(), body);
    ASSERT_EQ(refs->Wheels.size(), 1u);
    EXPECT_EQ(refs->Wheels[0].get(), wheel);
    EXPECT_EQ(refs->HazardLightsOn.get(), lightsOn);

    const SparkData spark(car);
    EXPECT_EQ(spark.Obj.get(), car);
}

}  // namespace

/*
 * Gives each packet type number a readable name. The table is indexed directly by the type number
 * and sized by PACKET_TYPE_LIMIT, so entry n must stay the name for number n. Numbers with no
 * packet hold null and read as unknown, just like numbers outside the table. The table also names
 * the game's own packets that the engine does not build.
 */
#include "net/packets/PacketTypes.h"

namespace GAME {

namespace {

// Covers every number from 0 to 126, and the trailing comments give each entry's index. A new
// type's name has to go at its matching position, because an entry inserted early shifts every
// name after it. An initializer longer than PACKET_TYPE_LIMIT fails to compile, and a shorter one
// leaves null entries at the tail.
constexpr const char* kPacketTypeNames[PACKET_TYPE_LIMIT] = {
    "ClientServerQueryPacket", // 0
    "ServerAnnouncePacket", // 1
    "ServerConnectRequestPacket", // 2
    "ServerConnectAckPacket", // 3
    "ServerConnectRejectPacket", // 4
    "ConnectionVerifyPacket", // 5
    "ClientReadyPacket", // 6
    "DisconnectClientPacket", // 7
    "HeartbeatPacket", // 8
    "HeartbeatResponsePacket", // 9
    "ClientDisconnectPacket", // 10
    "RemoveClientPacket", // 11
    "RequestResendPacket", // 12
    "LinkControlAckPacket", // 13
    "LinkMTUTestPacket", // 14
    "FragmentPacket", // 15
    nullptr, // 16
    "QuestMessagePacket", // 17
    "ChatPacket", // 18
    "RemoveEntityPacket", // 19
    "FrustumUpdatePacket", // 20
    "AllPlayersHeartbeatPacket", // 21
    "SinglePlayersHeartbeatPacket", // 22
    "AllPlayersBasicInfoPacket", // 23
    "SinglePlayerBasicInfoPacket", // 24
    "WorldInitPacket", // 25
    "RemoteMessagePacket", // 26
    "RemoteWMessagePacket", // 27
    "PlayerPositionUpdatePacket", // 28
    "PktType_PartyRequestResponsePacket", // 29
    "SpawnPlayerPacket", // 30
    "SpawnActorPacket", // 31
    "CreateItemPacket", // 32
    "CreateEntityPacket", // 33
    "ServerSpawnCompletePacket", // 34
    "AckEntityPacket", // 35
    "NackEntityPacket", // 36
    "WarpEntityPacket", // 37
    "TradeInitiatePacket", // 38
    "TradeCancelPacket", // 39
    "TradeSetGoldPacket", // 40
    "TradeAddItemPacket", // 41
    "TradeRemoveItemPacket", // 42
    "TradeFinalizePacket", // 43
    "CreateItemTeleportPacket", // 44
    "DestroyItemTeleportPacket", // 45
    "StartTeleportPacket", // 46
    "NRLoaderStatePacket", // 47
    "StartServerRespawnPacket", // 48
    "MarketC2SUpdateRequestPacket", // 49
    "MarketC2SSellBackPacket", // 50
    "MarketC2SPurchaseRequestPacket", // 51
    "MarketS2CStatusUpdatePacket", // 52
    "MarketS2CPurchaseDeniedPacket", // 53
    "MarketS2CPurchaseConfirmationPacket", // 54
    "MarketS2CUpdatePacket", // 55
    "QuestCommandMovePacket", // 56
    "QuestCommandWalkPacket", // 57
    "QuestCommandPlayAnimationPacket", // 58
    "QuestCommandUseSkillPacket", // 59
    "QuestCommandLockFixedItemPacket", // 60
    "GameBalanceUpdatePacket", // 61
    "CharacterActionPacket", // 62
    "IdleActionPacket", // 63
    "LongIdleActionPacket", // 64
    "MoveToPacket", // 65
    "WalkPacket", // 66
    "PickUpItemPacket", // 67
    "UseItemPacket", // 68
    "AttackPacket", // 69
    "TakeStunPacket", // 70
    "ImmobilizePacket", // 71
    "TakeTrapPacket", // 72
    "DiePacket", // 73
    "ChatActionPacket", // 74
    "PlayAnimationActionPacket", // 75
    "EngageNpcPacket", // 76
    "SpawnActionPacket", // 77
    "RespawnPacket", // 78
    "AttachItemConfigCmdPacket", // 79
    "DetachItemConfigCmdPacket", // 80
    "ReleasePetConfigCmdPacket", // 81
    "DropItemConfigCmdPacket", // 82
    "DropItemFromEquipLocConfigCmdPacket", // 83
    "UseItemConfigCmdPacket", // 84
    "UseRelicConfigCmdPacket", // 85
    "PickupItemConfigCmdPacket", // 86
    "CreateRemoveSkillBuffConfigCmdPacket", // 87
    "SkillTargetResultConfigCmdPacket", // 88
    "IncBaseStrengthConfigCmdPacket", // 89
    "IncBaseDexterityConfigCmdPacket", // 90
    "IncBaseIntelligenceConfigCmdPacket", // 91
    "IncBaseLifeConfigCmdPacket", // 92
    "IncBaseManaConfigCmdPacket", // 93
    "ReleaseTrapConfigCmdPacket", // 94
    "ReleaseStunConfigCmdPacket", // 95
    "ReleaseImmobilizeConfigCmdPacket", // 96
    "CreateProjectileConfigCmdPacket", // 97
    "SpawnObjectConfigCmdPacket", // 98
    "SkillStateUpdateConfigCmdPacket", // 99
    "SkillActiveStateUpdateConfigCmdPacket", // 100
    "RemoveInventoryItemConfigCmdPacket", // 101
    "FixedItemStateChangeConfigCmdPacket", // 102
    "FixedItemTargetConfigCmdPacket", // 103
    "FixedItemSkillTargetConfigCmdPacket", // 104
    "StrategicMovementTargetConfigCmdPacket", // 105
    "UpdatePositionPacket", // 106
    "JoinPartyConfigCmdPacket", // 107
    "InvitePartyConfigCmdPacket", // 108
    nullptr, // 109
    "AllowPartyConfigCmdPacket", // 110
    "UpdatePartiesConfigCmdPacket", // 111
    "GiveGoldPacket", // 112
    "BonusToClientPacket", // 113
    "BonusToServerPacket", // 114
    "PlaySoundConfigCmdPacket", // 115
    "RequestAllyAttackConfigCmdPacket", // 116
    "RequestAllyMoveConfigCmdPacket", // 117
    "ShowCharacterConfigCmdPacket", // 118
    "StartStopDamageEffectConfigCmdPacket", // 119
    "ActivateSkillConfigCmdPacket", // 120
    "QuestMoveCompletedConfigCmdPacket", // 121
    "QuestAnimationCompletedConfigCmdPacket", // 122
    "DisableMorvaghSkillEffectsConfigCmdPacket", // 123
    "SetCausesAngerConfigCmdPacket", // 124
    "SetInvincibleConfigCmdPacket", // 125
    "SetTeamConfigCmdPacket", // 126
};

} // namespace

// Never returns null. For example, 16 and 109 have null entries and 127 lies past the table, so
// all three give the fallback, while 31 gives SpawnActorPacket.
const char* GetPacketTypeAsText(PACKET_TYPE type)
{
    // A PACKET_TYPE can hold any int value cast into it, negatives included, so both ends are
    // checked before indexing.
    const int number = static_cast<int>(type);
    // The null check comes last, once the bounds have made indexing the table valid.
    if (number < 0 || number >= PACKET_TYPE_LIMIT || kPacketTypeNames[number] == nullptr)
        return "Unknown Packet Type";
    // The entries are string literals with static storage, so a caller may keep the pointer.
    return kPacketTypeNames[number];
}

} // namespace GAME

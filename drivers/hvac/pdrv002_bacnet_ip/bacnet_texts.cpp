#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_texts.h"

#include <cstring>

namespace bacnet {

const IndexedText kConfirmedServiceTexts[] = {
    {0, "Acknowledge-Alarm"}, {1, "COV-Notification"}, {2, "Event-Notification"}, {3, "Get-Alarm-Summary"},
    {4, "Get-Enrollment-Summary"}, {5, "Subscribe-COV"}, {6, "Atomic-Read-File"}, {7, "Atomic-Write-File"},
    {8, "Add-List-Element"}, {9, "Remove-List-Element"}, {10, "Create-Object"}, {11, "Delete-Object"},
    {12, "Read-Property"}, {13, "Read-Property-Conditional"}, {14, "Read-Property-Multiple"},
    {15, "Write-Property"}, {16, "Write-Property-Multiple"}, {17, "Device-Communication-Control"},
    {18, "Private-Transfer"}, {19, "Text-Message"}, {20, "Reinitialize-Device"}, {21, "VT-Open"},
    {22, "VT-Close"}, {23, "VT-Data"}, {24, "Authenticate"}, {25, "Request-Key"}, {26, "Read-Range"},
    {27, "Life-Safety_Operation"}, {28, "Subscribe-COV-Property"}, {29, "Get-Event-Information"},
    {0, nullptr},
};

const IndexedText kUnconfirmedServiceTexts[] = {
    {0, "I-Am"}, {1, "I-Have"}, {2, "COV-Notification"}, {3, "Event-Notification"}, {4, "Private-Transfer"},
    {5, "Text-Message"}, {6, "Time-Synchronization"}, {7, "Who-Has"}, {8, "Who-Is"},
    {9, "UTC-Time-Synchronization"}, {0, nullptr},
};

const IndexedText kApplicationTagTexts[] = {
    {0, "Null"}, {1, "Boolean"}, {2, "Unsigned Int"}, {3, "Signed Int"}, {4, "Real"}, {5, "Double"},
    {6, "Octet String"}, {7, "Character String"}, {8, "Bit String"}, {9, "Enumerated"}, {10, "Date"},
    {11, "Time"}, {12, "Object ID"}, {13, "Reserved 1"}, {14, "Reserved 2"}, {15, "Reserved 3"}, {0, nullptr},
};

const IndexedText kObjectTypeTexts[] = {
    {0, "Analog Input"}, {1, "Analog Output"}, {2, "Analog Value"}, {3, "Binary Input"}, {4, "Binary Output"},
    {5, "Binary Value"}, {6, "Calendar"}, {7, "Command"}, {8, "Device"}, {9, "Event Enrollment"}, {10, "File"},
    {11, "Group"}, {12, "Loop"}, {13, "Multi-State Input"}, {14, "Multi-State Output"},
    {15, "Notification Class"}, {16, "Program"}, {17, "Schedule"}, {18, "Averaging"},
    {19, "Multi-State Value"}, {20, "Trendlog"}, {21, "Life Safety Point"}, {22, "Life Safety Zone"},
    {23, "Accumulator"}, {24, "Pulse-Converter"}, {25, "Event-Log"}, {26, "Global-Group"},
    {27, "Trend-Log-Multiple"}, {28, "Load-Control"}, {29, "Structured-View"}, {30, "Access-Door"},
    {31, "Lighting-Output"}, {32, "Access-Credential"}, {33, "Access-Point"}, {34, "Access-Rights"},
    {35, "Access-User"}, {36, "Access-Zone"}, {37, "Authentication-Factor-Input"}, {0, nullptr},
};

// Lower case with hyphens as the standard writes them. Numbers the published editions leave
// unassigned (194, 198, 199, 201, 216, 217, 223-225, 236-243, 312-316, 324, 325) carry the names
// the addenda drafts gave them.
const IndexedText kPropertyTexts[] = {
    {0, "acked-transitions"}, {1, "ack-required"}, {2, "action"}, {3, "action-text"}, {4, "active-text"},
    {5, "active-vt-sessions"}, {6, "alarm-value"}, {7, "alarm-values"}, {8, "all"}, {9, "all-writes-successful"},
    {10, "apdu-segment-timeout"}, {11, "apdu-timeout"}, {12, "application-software-version"}, {13, "archive"},
    {14, "bias"}, {15, "change-of-state-count"}, {16, "change-of-state-time"}, {17, "notification-class"},
    {18, "(deleted in 135-2001)"}, {19, "controlled-variable-reference"}, {20, "controlled-variable-units"},
    {21, "controlled-variable-value"}, {22, "COV-increment"}, {23, "date-list"}, {24, "daylight-savings-status"},
    {25, "deadband"}, {26, "derivative-constant"}, {27, "derivative-constant-units"}, {28, "description"},
    {29, "description-of-halt"}, {30, "device-address-binding"}, {31, "device-type"}, {32, "effective-period"},
    {33, "elapsed-active-time"}, {34, "error-limit"}, {35, "event-enable"}, {36, "event-state"}, {37, "event-type"},
    {38, "exception-schedule"}, {39, "fault-values"}, {40, "feedback-value"}, {41, "file-access-method"},
    {42, "file-size"}, {43, "file-type"}, {44, "firmware-revision"}, {45, "high-limit"}, {46, "inactive-text"},
    {47, "in-process"}, {48, "instance-of"}, {49, "integral-constant"}, {50, "integral-constant-units"},
    {51, "issue-confirmednotifications"}, {52, "limit-enable"}, {53, "list-of-group-members"},
    {54, "list-of-object-property-references"}, {55, "list-of-session-keys"}, {56, "local-date"}, {57, "local-time"},
    {58, "location"}, {59, "low-limit"}, {60, "manipulated-variable-reference"}, {61, "maximum-output"},
    {62, "max-apdu-length-accepted"}, {63, "max-info-frames"}, {64, "max-master"}, {65, "max-pres-value"},
    {66, "minimum-off-time"}, {67, "minimum-on-time"}, {68, "minimum-output"}, {69, "min-pres-value"},
    {70, "model-name"}, {71, "modification-date"}, {72, "notify-type"}, {73, "number-of-APDU-retries"},
    {74, "number-of-states"}, {75, "object-identifier"}, {76, "object-list"}, {77, "object-name"},
    {78, "object-property-reference"}, {79, "object-type"}, {80, "optional"}, {81, "out-of-service"},
    {82, "output-units"}, {83, "event-parameters"}, {84, "polarity"}, {85, "present-value"}, {86, "priority"},
    {87, "priority-array"}, {88, "priority-for-writing"}, {89, "process-identifier"}, {90, "program-change"},
    {91, "program-location"}, {92, "program-state"}, {93, "proportional-constant"},
    {94, "proportional-constant-units"}, {95, "protocol-conformance-class"}, {96, "protocol-object-types-supported"},
    {97, "protocol-services-supported"}, {98, "protocol-version"}, {99, "read-only"}, {100, "reason-for-halt"},
    {101, "recipient"}, {102, "recipient-list"}, {103, "reliability"}, {104, "relinquish-default"}, {105, "required"},
    {106, "resolution"}, {107, "segmentation-supported"}, {108, "setpoint"}, {109, "setpoint-reference"},
    {110, "state-text"}, {111, "status-flags"}, {112, "system-status"}, {113, "time-delay"},
    {114, "time-of-active-time-reset"}, {115, "time-of-state-count-reset"}, {116, "time-synchronization-recipients"},
    {117, "units"}, {118, "update-interval"}, {119, "utc-offset"}, {120, "vendor-identifier"}, {121, "vendor-name"},
    {122, "vt-classes-supported"}, {123, "weekly-schedule"}, {124, "attempted-samples"}, {125, "average-value"},
    {126, "buffer-size"}, {127, "client-cov-increment"}, {128, "cov-resubscription-interval"},
    {129, "current-notify-time"}, {130, "event-time-stamps"}, {131, "log-buffer"},
    {132, "log-device-object-property"}, {133, "enable"}, {134, "log-interval"}, {135, "maximum-value"},
    {136, "minimum-value"}, {137, "notification-threshold"}, {138, "previous-notify-time"},
    {139, "protocol-revision"}, {140, "records-since-notification"}, {141, "record-count"}, {142, "start-time"},
    {143, "stop-time"}, {144, "stop-when-full"}, {145, "total-record-count"}, {146, "valid-samples"},
    {147, "window-interval"}, {148, "window-samples"}, {149, "maximum-value-timestamp"},
    {150, "minimum-value-timestamp"}, {151, "variance-value"}, {152, "active-cov-subscriptions"},
    {153, "backup-failure-timeout"}, {154, "configuration-files"}, {155, "database-revision"},
    {156, "direct-reading"}, {157, "last-restore-time"}, {158, "maintenance-required"}, {159, "member-of"},
    {160, "mode"}, {161, "operation-expected"}, {162, "setting"}, {163, "silenced"}, {164, "tracking-value"},
    {165, "zone-members"}, {166, "life-safety-alarm-values"}, {167, "max-segments-accepted"}, {168, "profile-name"},
    {169, "auto-slave-discovery"}, {170, "manual-slave-address-binding"}, {171, "slave-address-binding"},
    {172, "slave-proxy-enable"}, {173, "last-notify-record"}, {174, "schedule-default"}, {175, "accepted-modes"},
    {176, "adjust-value"}, {177, "count"}, {178, "count-before-change"}, {179, "count-change-time"},
    {180, "COV-period"}, {181, "input-reference"}, {182, "limit-monitoring-interval"}, {183, "logging-object"},
    {184, "logging-record"}, {185, "prescale"}, {186, "pulse-rate"}, {187, "scale"}, {188, "scale-factor"},
    {189, "update-time"}, {190, "value-before-change"}, {191, "value-set"}, {192, "value-change-time"},
    {193, "align-intervals"}, {194, "group-member-names"}, {195, "interval-offset"}, {196, "last-restart-reason"},
    {197, "logging-type"}, {198, "member-status-flags"}, {199, "notification-period"},
    {201, "requested-update-interval"}, {202, "restart-notification-recipients"}, {203, "time-of-device-restart"},
    {204, "time-synchronization-interval"}, {205, "trigger"}, {206, "utc-time-synchronization-recipients"},
    {207, "node-subtype"}, {208, "node-type"}, {209, "structured-object-list"}, {210, "subordinate-annotations"},
    {211, "subordinate-list"}, {212, "actual-shed-level"}, {213, "duty-window"}, {214, "expected-shed-level"},
    {215, "full-duty-baseline"}, {216, "blink-priority-threshold"}, {217, "blink-time"},
    {218, "requested-shed-level"}, {219, "shed-duration"}, {220, "shed-level-descriptions"}, {221, "shed-levels"},
    {222, "state-description"}, {223, "fade-time"}, {224, "lighting-command"}, {225, "lighting-command-priority"},
    {226, "door-alarm-state"}, {227, "door-extended-pulse-time"}, {228, "door-members"},
    {229, "door-open-too-long-time"}, {230, "door-pulse-time"}, {231, "door-status"}, {232, "door-unlock-delay-time"},
    {233, "lock-status"}, {234, "masked-alarm-values"}, {235, "secured-status"}, {236, "off-delay"},
    {237, "on-delay"}, {238, "power"}, {239, "power-on-value"}, {240, "progress-value"}, {241, "ramp-rate"},
    {242, "step-increment"}, {243, "system-failure-value"}, {244, "absentee-limit"}, {245, "access-alarm-events"},
    {246, "access-doors"}, {247, "access-event"}, {248, "access-event-authentication-factor"},
    {249, "access-event-credential"}, {250, "access-event-time"}, {251, "access-transaction-events"},
    {252, "accompaniment"}, {253, "accompaniment-time"}, {254, "activation-time"},
    {255, "active-authentication-policy"}, {256, "assigned-access-rights"}, {257, "authentication-factors"},
    {258, "authentication-policy-list"}, {259, "authentication-policy-names"}, {260, "authentication-status"},
    {261, "authorization-mode"}, {262, "belongs-to"}, {263, "credential-disable"}, {264, "credential-status"},
    {265, "credentials"}, {266, "credentials-in-zone"}, {267, "days-remaining"}, {268, "entry-points"},
    {269, "exit-points"}, {270, "expiry-time"}, {271, "extended-time-enable"}, {272, "failed-attempt-events"},
    {273, "failed-attempts"}, {274, "failed-attempts-time"}, {275, "last-access-event"}, {276, "last-access-point"},
    {277, "last-credential-added"}, {278, "last-credential-added-time"}, {279, "last-credential-removed"},
    {280, "last-credential-removed-time"}, {281, "last-use-time"}, {282, "lockout"}, {283, "lockout-relinquish-time"},
    {284, "master-exemption"}, {285, "max-failed-attempts"}, {286, "members"}, {287, "muster-point"},
    {288, "negative-access-rules"}, {289, "number-of-authentication-policies"}, {290, "occupancy-count"},
    {291, "occupancy-count-adjust"}, {293, "occupancy-exemption"}, {294, "occupancy-lower-limit"},
    {295, "occupancy-lower-limit-enforced"}, {296, "occupancy-state"}, {297, "occupancy-upper-limit"},
    {298, "occupancy-upper-limit-enforced"}, {299, "passback-exemption"}, {300, "passback-mode"},
    {301, "passback-timeout"}, {302, "positive-access-rules"}, {303, "reason-for-disable"},
    {304, "supported-formats"}, {305, "supported-format-classes"}, {306, "threat-authority"}, {307, "threat-level"},
    {308, "trace-flag"}, {309, "transaction-notification-class"}, {310, "user-external-identifier"},
    {311, "user-information-reference"}, {312, "character-set"}, {313, "strict-character-mode"},
    {314, "backup-and-restore-state"}, {315, "backup-preparation-time"}, {316, "restore-preparation-time"},
    {317, "user-name"}, {318, "user-type"}, {319, "uses-remaining"}, {320, "zone-from"}, {321, "zone-to"},
    {322, "access-event-tag"}, {323, "global-identifier"}, {324, "binary-active-value"},
    {325, "binary-inactive-value"},
    {0, nullptr},
};

// As the standard writes them, with the capitals and spellings devices of that time report.
const IndexedText kEngineeringUnitsTexts[] = {
    {0, "square-meters"}, {1, "square-feet"}, {2, "milliamperes"}, {3, "amperes"}, {4, "ohms"}, {5, "volts"},
    {6, "kilovolts"}, {7, "megavolts"}, {8, "volt-amperes"}, {9, "kilovolt-amperes"}, {10, "megavolt-amperes"},
    {11, "volt-amperes-reactive"}, {12, "kilovolt-amperes-reactive"}, {13, "megavolt-amperes-reactive"},
    {14, "degrees-phase"}, {15, "power-factor"}, {16, "joules"}, {17, "kilojoules"}, {18, "watt-hours"},
    {19, "kilowatt-hours"}, {20, "btus"}, {21, "therms"}, {22, "ton-hours"}, {23, "joules-per-kilogram-dry-air"},
    {24, "btus-per-pound-dry-air"}, {25, "cycles-per-hour"}, {26, "cycles-per-minute"}, {27, "hertz"},
    {28, "grams-of-water-per-kilogram-dry-air"}, {29, "percent-relative-humidity"}, {30, "millimeters"},
    {31, "meters"}, {32, "inches"}, {33, "feet"}, {34, "watts-per-square-foot"}, {35, "watts-per-square-meter"},
    {36, "lumens"}, {37, "luxes"}, {38, "foot-candles"}, {39, "kilograms"}, {40, "pounds-mass"}, {41, "tons"},
    {42, "kilograms-per-second"}, {43, "kilograms-per-minute"}, {44, "kilograms-per-hour"},
    {45, "pounds-mass-per-minute"}, {46, "pounds-mass-per-hour"}, {47, "watts"}, {48, "kilowatts"}, {49, "megawatts"},
    {50, "btus-per-hour"}, {51, "horsepower"}, {52, "tons-refrigeration"}, {53, "pascals"}, {54, "kilopascals"},
    {55, "bars"}, {56, "pounds-force-per-square-inch"}, {57, "centimeters-of-water"}, {58, "inches-of-water"},
    {59, "millimeters-of-mercury"}, {60, "centimeters-of-mercury"}, {61, "inches-of-mercury"},
    {62, "degrees-celsius"}, {63, "degrees-kelvin"}, {64, "degrees-fahrenheit"}, {65, "degree-days-celsius"},
    {66, "degree-days-fahrenheit"}, {67, "years"}, {68, "months"}, {69, "weeks"}, {70, "days"}, {71, "hours"},
    {72, "minutes"}, {73, "secondS"}, {74, "meters-per-second"}, {75, "kilometers-per-hour"}, {76, "feet-per-second"},
    {77, "feet-per-minute"}, {78, "miles-per-hour"}, {79, "cubic-feet"}, {80, "cubic-meters"},
    {81, "imperial-gallons"}, {82, "liters"}, {83, "us-gallons"}, {84, "cubic-feet-per-minute"},
    {85, "cubic-meters-per-second"}, {86, "imperial-gallons-per-minute"}, {87, "liters-per-second"},
    {88, "liters-per-minute"}, {89, "us-gallons-per-minute"}, {90, "degrees-angular"},
    {91, "degrees-celsius-per-hour"}, {92, "degrees-celsius-per-minute"}, {93, "degrees-fahrenheit-per-hour"},
    {94, "degrees-fahrenheit-per-minute"}, {95, "no-units"}, {96, "parts-per-million"}, {97, "parts-per-billion"},
    {98, "percent"}, {99, "percent-per-second"}, {100, "per-minute"}, {101, "per-second"},
    {102, "psi-per-degree-fahrenheit"}, {103, "radians"}, {104, "revolutions-per-minute"}, {105, "currency1"},
    {106, "currency2"}, {107, "currency3"}, {108, "currency4"}, {109, "currency5"}, {110, "currency6"},
    {111, "currency7"}, {112, "currency8"}, {113, "currency9"}, {114, "currency10"}, {115, "square-inches"},
    {116, "square-centimeters"}, {117, "btus_per-pound"}, {118, "centimeters"}, {119, "pounds-mass-per-second"},
    {120, "delta-degrees-fahrenheit"}, {121, "delta-degrees-kelvin"}, {122, "kilohms"}, {123, "megohms"},
    {124, "millivolts"}, {125, "kilojoules-per-kilogram"}, {126, "megajoules"}, {127, "joules-per-degree-kelvin"},
    {128, "joules-per-kilogram-degree-kelvin"}, {129, "kilohertz"}, {130, "megahertz"}, {131, "per-hour"},
    {132, "milliwatts"}, {133, "hectopascals"}, {134, "millibars"}, {135, "cubic-meters-per-hour"},
    {136, "liters-per-hour"}, {137, "kilowatt-hours-per-square-meter"}, {138, "kilowatt-hours-per-square-foot"},
    {139, "megajoules-per-square-meter"}, {140, "megajoules-per-square-foot"},
    {141, "watts-per-square-meter-degree-kelvin"}, {142, "cubic-feet-per-second"},
    {143, "percent-obscuration-per-foot"}, {144, "percent-obscuration-per-meter"}, {145, "milliohms"},
    {146, "megawatt-hours"}, {147, "kilo-btus"}, {148, "mega-btus"}, {149, "kilojoules-per-kilogram-dry-air"},
    {150, "megajoules-per-kilogram-dry-air"}, {151, "kilojoules-per-degree-Kelvin"},
    {152, "megajoules-per-degree-Kelvin"}, {153, "newton"}, {154, "grams-per-second"}, {155, "grams-per-minute"},
    {156, "tons-per-hour"}, {157, "kilo-btus-per-hour"}, {158, "hundredths-seconds"}, {159, "milliseconds"},
    {160, "newton-meters"}, {161, "millimeters-per-second"}, {162, "millimeters-per-minute"},
    {163, "meters-per-minute"}, {164, "meters-per-hour"}, {165, "cubic-meters-per-minute"},
    {166, "meters-per-second-per-second"}, {167, "amperes-per-meter"}, {168, "amperes-per-square-meter"},
    {169, "ampere-square-meters"}, {170, "farads"}, {171, "henrys"}, {172, "ohm-meters"}, {173, "siemens"},
    {174, "siemens-per-meter"}, {175, "teslas"}, {176, "volts-per-degree-Kelvin"}, {177, "volts-per-meter"},
    {178, "webers"}, {179, "candelas"}, {180, "candelas-per-square-meter"}, {181, "degrees-Kelvin-per-hour"},
    {182, "degrees-Kelvin-per-minute"}, {183, "joule-seconds"}, {184, "radians-per-second"},
    {185, "square-meters-per-Newton"}, {186, "kilograms-per-cubic-meter"}, {187, "newton-seconds"},
    {188, "newtons-per-meter"}, {189, "watts-per-meter-per-degree-Kelvin"},
    {0, nullptr},
};

// As the standard writes them; 33, withdrawn, keeps a placeholder name.
const IndexedText kErrorCodeTexts[] = {
    {0, "other"}, {1, "authentication-failed"}, {2, "configuration-in-progress"}, {3, "device-busy"},
    {4, "dynamic-creation-not-supported"}, {5, "file-access-denied"}, {6, "incompatible-security-levels"},
    {7, "inconsistent-parameters"}, {8, "inconsistent-selection-criterion"}, {9, "invalid-data-type"},
    {10, "invalid-file-access-method"}, {11, "error-code-invalid-file-start-position"}, {12, "invalid-operator-name"},
    {13, "invalid-parameter-data-type"}, {14, "invalid-time-stamp"}, {15, "key-generation-error"},
    {16, "missing-required-parameter"}, {17, "no-objects-of-specified-type"}, {18, "no-space-for-object"},
    {19, "no-space-to-add-list-element"}, {20, "no-space-to-write-property"}, {21, "no-vt-sessions-available"},
    {22, "property-is-not-a-list"}, {23, "object-deletion-not-permitted"}, {24, "object-identifier-already-exists"},
    {25, "operational-problem"}, {26, "password-failure"}, {27, "read-access-denied"}, {28, "security-not-supported"},
    {29, "service-request-denied"}, {30, "timeout"}, {31, "unknown-object"}, {32, "unknown-property"},
    {33, "reserved1"}, {34, "unknown-vt-class"}, {35, "unknown-vt-session"}, {36, "unsupported-object-type"},
    {37, "value-out-of-range"}, {38, "vt-session-already-closed"}, {39, "vt-session-termination-failure"},
    {40, "write-access-denied"}, {41, "character-set-not-supported"}, {42, "invalid-array-index"},
    {43, "cov-subscription-failed"}, {44, "not-cov-property"}, {45, "optional-functionality-not-supported"},
    {46, "invalid-configuration-data"}, {47, "datatype-not-supported"}, {48, "duplicate-name"},
    {49, "duplicate-object-id"}, {50, "property-is-not-an-array"}, {51, "abort-buffer-overflow"},
    {52, "abort-invalid-apdu-in-this-state"}, {53, "abort-preempted-by-higher-priority-task"},
    {54, "abort-segmentation-not-supported"}, {55, "abort-proprietary"}, {56, "abort-other"}, {57, "invalid-tag"},
    {58, "network-down"}, {59, "reject-buffer-overflow"}, {60, "reject-inconsistent-parameters"},
    {61, "reject-invalid-parameter-data-type"}, {62, "reject-invalid-tag"}, {63, "reject-missing-required-parameter"},
    {64, "reject-parameter-out-of-range"}, {65, "reject-too-many-arguments"}, {66, "reject-undefined-enumeration"},
    {67, "reject-unrecognized-service"}, {68, "reject-proprietary"}, {69, "reject-other"}, {70, "unknown-device"},
    {71, "unknown-route"}, {72, "value-not-initialized"}, {73, "invalid-event-state"}, {74, "no-alarm-configured"},
    {75, "log-buffer-full"}, {76, "logged-value-purged"}, {77, "no-property-specified"},
    {78, "not-configured-for-triggered-logging"}, {79, "unknown-subscription"}, {80, "parameter-out-of-range"},
    {81, "list-element-not-found"}, {82, "busy"}, {83, "communication-disabled"},
    {0, nullptr},
};

const IndexedText kRejectReasonTexts[] = {
    {0, "Other"}, {1, "Buffer Overflow"}, {2, "Inconsistent Parameters"}, {3, "Invalid Parameter Data Type"},
    {4, "Invalid Tag"}, {5, "Missing Required Parameter"}, {6, "Parameter Out of Range"},
    {7, "Too Many Arguments"}, {8, "Undefined Enumeration"}, {9, "Unrecognized Service"}, {0, nullptr},
};

const IndexedText kAbortReasonTexts[] = {
    {0, "Other"}, {1, "Buffer Overflow"}, {2, "Invalid APDU in this State"},
    {3, "Preempted by Higher Priority Task"}, {4, "Segmentation Not Supported"}, {0, nullptr},
};

const IndexedText kErrorClassTexts[] = {
    {0, "device"}, {1, "object"}, {2, "property"}, {3, "resources"}, {4, "security"}, {5, "services"}, {6, "vt"},
    {0, nullptr},
};

const IndexedText kMonthTexts[] = {
    {1, "January"}, {2, "February"}, {3, "March"}, {4, "April"}, {5, "May"}, {6, "June"}, {7, "July"},
    {8, "August"}, {9, "September"}, {10, "October"}, {11, "November"}, {12, "December"}, {255, "Any Month"},
    {0, nullptr},
};

const IndexedText kWeekOfMonthTexts[] = {
    {1, "days numbered 1-7"}, {2, "days numbered 8-14"}, {3, "days numbered 15-21"},
    {4, "days numbered 22-28"}, {5, "days numbered 29-31"}, {6, "last 7 days of this month"},
    {255, "any week of this month"}, {0, nullptr},
};

const IndexedText kDayOfWeekTexts[] = {
    {1, "Monday"}, {2, "Tuesday"}, {3, "Wednesday"}, {4, "Thursday"}, {5, "Friday"}, {6, "Saturday"},
    {7, "Sunday"}, {255, "any day of week"}, {0, nullptr},
};

const IndexedText kEventStateTexts[] = {
    {0, "normal"}, {1, "fault"}, {2, "offnormal"}, {3, "high limit"}, {4, "low limit"}, {0, nullptr},
};

const IndexedText kBinaryPresentValueTexts[] = {
    {0, "inactive"}, {1, "active"}, {0, nullptr},
};

const IndexedText kReliabilityTexts[] = {
    {0, "no-fault-detected"}, {1, "no-sensor"}, {2, "over-range"}, {3, "under-range"}, {4, "open-loop"},
    {5, "shorted-loop"}, {6, "no-output"}, {7, "unreliable-other"}, {8, "process-error"},
    {9, "mult-state-fault"}, {10, "configuration-error"}, {0, nullptr},
};

const IndexedText kDeviceStatusTexts[] = {
    {0, "operational"}, {1, "operational-read-only"}, {2, "download-required"}, {3, "download-in-progress"},
    {4, "non-operational"}, {0, nullptr},
};

const IndexedText kSegmentationTexts[] = {
    {0, "segmented-both"}, {1, "segmented-transmit"}, {2, "segmented-receive"}, {3, "no-segmentation"},
    {0, nullptr},
};

namespace {

bool SameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool FindText(const IndexedText* table, const char* text, bool ignoreCase, uint32_t* index) {
    if (!table || !text) return false;
    for (const IndexedText* row = table; row->text; ++row) {
        if (ignoreCase ? SameNoCase(row->text, text) : std::strcmp(row->text, text) == 0) {
            if (index) *index = row->index;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* IndexedTextOf(const IndexedText* table, uint32_t index, const char* defaultText) {
    if (!table) return defaultText;
    for (const IndexedText* row = table; row->text; ++row)
        if (row->index == index) return row->text;
    return defaultText;
}

const char* IndexedTextOfSplit(const IndexedText* table, uint32_t index, uint32_t split, const char* reservedText,
                               const char* vendorText) {
    return IndexedTextOf(table, index, index < split ? reservedText : vendorText);
}

const char* IndexedTextOrNone(const IndexedText* table, uint32_t index) { return IndexedTextOf(table, index, nullptr); }

size_t IndexedTextCount(const IndexedText* table) {
    size_t n = 0;
    if (table)
        while (table[n].text) ++n;
    return n;
}

bool IndexOfText(const IndexedText* table, const char* text, uint32_t* index) {
    return FindText(table, text, false, index);
}
bool IndexOfTextNoCase(const IndexedText* table, const char* text, uint32_t* index) {
    return FindText(table, text, true, index);
}
uint32_t IndexOfTextOr(const IndexedText* table, const char* text, uint32_t defaultIndex) {
    uint32_t index = defaultIndex;
    return IndexOfText(table, text, &index) ? index : defaultIndex;
}
uint32_t IndexOfTextNoCaseOr(const IndexedText* table, const char* text, uint32_t defaultIndex) {
    uint32_t index = defaultIndex;
    return IndexOfTextNoCase(table, text, &index) ? index : defaultIndex;
}

const char* ConfirmedServiceText(uint32_t v) { return IndexedTextOf(kConfirmedServiceTexts, v, kReservedText); }
const char* UnconfirmedServiceText(uint32_t v) { return IndexedTextOf(kUnconfirmedServiceTexts, v, kReservedText); }
const char* ApplicationTagText(uint32_t v) { return IndexedTextOf(kApplicationTagTexts, v, kReservedText); }
const char* ObjectTypeText(uint32_t v) {
    return IndexedTextOfSplit(kObjectTypeTexts, v, 128, kReservedText, kVendorText);
}
const char* PropertyText(uint32_t v) { return IndexedTextOfSplit(kPropertyTexts, v, 512, kReservedText, kVendorText); }
const char* EngineeringUnitsText(uint32_t v) {
    return IndexedTextOfSplit(kEngineeringUnitsTexts, v, 256, kReservedText, kVendorText);
}
const char* RejectReasonName(uint32_t v) {
    return IndexedTextOfSplit(kRejectReasonTexts, v, 64, kReservedText, kVendorText);
}
const char* AbortReasonName(uint32_t v) {
    return IndexedTextOfSplit(kAbortReasonTexts, v, 64, kReservedText, kVendorText);
}
const char* ErrorClassText(uint32_t v) { return IndexedTextOfSplit(kErrorClassTexts, v, 64, kReservedText, kVendorText); }
const char* ErrorCodeText(uint32_t v) { return IndexedTextOfSplit(kErrorCodeTexts, v, 64, kReservedText, kVendorText); }
const char* MonthText(uint32_t v) { return IndexedTextOf(kMonthTexts, v, kReservedText); }
const char* WeekOfMonthText(uint32_t v) { return IndexedTextOf(kWeekOfMonthTexts, v, kReservedText); }
const char* DayOfWeekText(uint32_t v) { return IndexedTextOf(kDayOfWeekTexts, v, kReservedText); }
const char* EventStateText(uint32_t v) { return IndexedTextOf(kEventStateTexts, v, kReservedText); }
const char* BinaryPresentValueText(uint32_t v) { return IndexedTextOf(kBinaryPresentValueTexts, v, kReservedText); }
const char* ReliabilityText(uint32_t v) { return IndexedTextOf(kReliabilityTexts, v, kReservedText); }
const char* DeviceStatusText(uint32_t v) { return IndexedTextOf(kDeviceStatusTexts, v, kReservedText); }
const char* SegmentationText(uint32_t v) { return IndexedTextOf(kSegmentationTexts, v, kReservedText); }

uint32_t PropertyFromText(const char* text) { return IndexOfTextNoCaseOr(kPropertyTexts, text, 0); }

}  // namespace bacnet

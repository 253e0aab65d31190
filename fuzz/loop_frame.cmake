tb_fuzz_target(loop_frame
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/loop_frame.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/hardware/VRXLoopMessage.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/hardware/VRXLoopInMessage.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/hardware/VRXLoopInMessage9Bit.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/hardware/VRXLoopOutMessage.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/hardware/VRXLoopOutMessage9Bit.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/hardware/VRXCallback.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/hardware/VRXHardware.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/core/VRXApplication.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/core/VRXTypes.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/core/VRXTimer.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/core/SynchronizationLock.cpp
  LIBS PkgConfig::ACE Threads::Threads)

tb_fuzz_target(loop_frame
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/loop_frame.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/VRXLoopMessage.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXLoopInMessage.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXLoopInMessage9Bit.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXLoopOutMessage.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXLoopOutMessage9Bit.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXCallback.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXHardware.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXApplication.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXTypes.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/VRXTimer.cpp
          ${PROJECT_SOURCE_DIR}/hwlink/src/SynchronizationLock.cpp
  LIBS PkgConfig::ACE Threads::Threads)

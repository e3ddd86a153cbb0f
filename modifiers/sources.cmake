# Sources of the volume modifiers, compiled into the Gas module.
set(GAS_MODIFIER_SOURCES
)

@echo off
echo Hello from the Brindle SFX demo.

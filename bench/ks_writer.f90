! The legacy route for comparison: N records of the Kolmogorov-Smirnov table
! written by the Fortran runtime's formatted write, with the report's format
! specification and single-precision values of the same kind (rank, datum,
! SN, Z, P, Dn).  Each record is 100 characters and a line end.
!
!   ks_writer FILE N
program ks_writer
  implicit none
  character(len=4096) :: name, arg
  integer :: n, i, k, u
  real :: x, sn, z, p, dn, r

  call get_command_argument(1, name)
  call get_command_argument(2, arg)
  read (arg, *) n
  open (newunit=u, file=trim(name), status='replace', action='write', form='formatted')
  r = 0.5
  do i = 1, n
    k = mod(i - 1, 200) + 1
    ! A cheap recurrence, so that the digits vary from record to record.
    r = r * 3.9 * (1.0 - r)
    x = 100.0 + 9000.0 * r
    sn = real(k) / 200.0
    z = 6.0 * r - 3.0
    p = r
    dn = 0.1 * (r - 0.5)
    write (u, '(20X,I5,5X,F10.2,4(5X,F10.5))') k, x, sn, z, p, dn
  end do
  close (u)
end program ks_writer
